#pragma once

#include <memory>

#include <QWidget>

#include "operations/firmware_update.h"
#include "ui/qt_user_port.h"

class QLabel;
class QProgressBar;

namespace zembo::ui {

class SinkScope;

// The progress window of the box's firmware update. Not modal: the update
// shows it for the bootloader run and hides it again; meanwhile it cannot
// be closed. There is no cancel.
class TFD2PrgUpdate : public QWidget {
  public:
    TFD2PrgUpdate(QtUserPort& ui, QWidget* parent = nullptr);
    ~TFD2PrgUpdate() override;

    // The hooks the update drives this window through.
    ops::UpdateWindow hooks();
    void showForCommand(bool shown);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QtUserPort& ui_;
    std::unique_ptr<SinkScope> sinks_;

    QLabel* L_Info;
    QProgressBar* PB_Prog;
};

}  // namespace zembo::ui
