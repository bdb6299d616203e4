#pragma once

#include <functional>
#include <memory>

#include "operations/context.h"
#include "ui/command_dialog.h"
#include "ui/qt_user_port.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace zembo::ui {

class ProgramSession;
class SinkScope;

// The common frame of the compare and the read-back window: a centred
// status line, a bar, a start and an OK button.
class TargetRunWindow : public CommandDialog {
  public:
    ~TargetRunWindow() override;

    void StartVerifyClick();
    void BtnOKClick() { accept(); }
    // The result of the last run.
    bool lastResult() const { return lastResult_; }

  protected:
    TargetRunWindow(ProgramSession& session, QtUserPort& ui, const char* objectName,
                    QWidget* parent);
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void runningChanged() override;

    // What the window does when shown and when started.
    virtual void formShow(ops::OpContext& ctx) = 0;
    virtual bool run(ops::OpContext& ctx) = 0;

    void installSinks();

    ProgramSession& session_;
    QtUserPort& ui_;
    std::unique_ptr<SinkScope> sinks_;
    bool lastResult_ = false;

    QLabel* LInfo;
    QProgressBar* VerifyBar;
    QPushButton* StartVerify;
    QPushButton* BtnOK;
};

// Compares the target with the memory image.
class TVerifyAvr : public TargetRunWindow {
  public:
    TVerifyAvr(ProgramSession& session, QtUserPort& ui, QWidget* parent = nullptr);

  protected:
    void formShow(ops::OpContext& ctx) override;
    bool run(ops::OpContext& ctx) override;
};

// Reads the target's program memory into the memory image.
class TFReadAvr : public TargetRunWindow {
  public:
    TFReadAvr(ProgramSession& session, QtUserPort& ui, QWidget* parent = nullptr);

  protected:
    void formShow(ops::OpContext& ctx) override;
    bool run(ops::OpContext& ctx) override;

  private:
    bool readOnce_ = false;
};

}  // namespace zembo::ui
