#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "operations/programming.h"
#include "operations/signature.h"
#include "ui/command_dialog.h"
#include "ui/qt_user_port.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace zembo::ui {

class ProgramSession;
class SinkScope;

// The programming window: the job, the target on the connector, the run's
// options and its progress. Opened modally by the main window's
// programming command with the link open.
class TProgAvr : public CommandDialog {
  public:
    TProgAvr(ProgramSession& session, QtUserPort& ui, QWidget* parent = nullptr);
    ~TProgAvr() override;

    void applyLanguage(Language language);
    // Fills the labels. The target is left alone: reading its signature
    // would hold it in reset and restart a running application, so that
    // waits for a run.
    void FormShow();

    void BtnProgAvrClick();
    void BtnProgCancelClick();
    void BtnResClick();
    void BtnResetOnClick();
    void BtnBeendenClick();

    // The result of the last run.
    ops::ProgramResult lastResult() const { return lastResult_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void runningChanged() override;

  private:
    QLabel* addRow(int y, const char* captionName, const char* valueName);
    void showAvrData(const ops::AvrData& avr);
    // Reads the target's signature (leaving it in programming mode for the
    // run) and shows the target line.
    void readTarget();
    // The target line for the signature last read and the job's processor
    // now (a reload during a run can change the job's processor).
    void showTargetLine();
    void installSinks();
    void runGuarded(const std::function<void()>& command);

    ProgramSession& session_;
    QtUserPort& ui_;
    std::unique_ptr<SinkScope> sinks_;
    ops::ProgramResult lastResult_ = ops::ProgramResult::Failed;
    // Nothing until a run read it.
    std::optional<ops::TargetSignature> targetSignature_;
    bool cancelOffered_ = false;

    QLabel* LSFName;
    QLabel* LProz;
    QLabel* LTarget;
    QLabel* LTargetCaption;
    QLabel* LProzSize;
    QLabel* LAnzData;
    QLabel* LSDataInfo;
    QLabel* LInfo;
    QProgressBar* ProgBar;
    QCheckBox* CBReloadFile;
    QCheckBox* ChErase;
    QCheckBox* ChVerify;
    QCheckBox* ChSetLock;
    QCheckBox* ChReset;
    QPushButton* BtnProgAvr;
    QPushButton* BtnProgCancel;
    QPushButton* BtnRes;
    QPushButton* BtnResetOn;
    QPushButton* BtnBeenden;
};

}  // namespace zembo::ui
