/*
 * Declares the DMX programming dialog: its widgets, the session and port it works with, and its
 * last run's result. sinks_ holds a SinkScope only between a show and the next hide, or from a run
 * started without one.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "operations/dmx_programming.h"
#include "ui/command_dialog.h"
#include "ui/qt_user_port.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace zembo::ui {

class ProgramSession;
class SinkScope;

// Programs the fixtures on the DMX line with the current image. Opened
// modally by the main window's command with the box identified.
class TFProgOverDmx : public CommandDialog {
  public:
    TFProgOverDmx(ProgramSession& session, QtUserPort& ui, QWidget* parent = nullptr);
    ~TFProgOverDmx() override;

    void applyLanguage(Language language);
    void FormShow();
    void BtnProgOvDmxClick();
    void BtnCancelProgOvDmxClick();
    // accept ends the modal dialog; runningChanged disables this button whenever runControls
    // clears close.
    void BtnBeendenClick() { accept(); }

    ops::DmxRunResult lastResult() const { return lastResult_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void runningChanged() override;

  private:
    void installSinks();
    void showLabels();

    ProgramSession& session_;
    QtUserPort& ui_;
    std::unique_ptr<SinkScope> sinks_;
    // Stays NotReady until the first run stores programOverDmx's result.
    ops::DmxRunResult lastResult_ = ops::DmxRunResult::NotReady;
    // Set by the port's cancelAvailable sink and cleared around each run; it also keeps the start
    // button off.
    bool cancelOffered_ = false;

    QLabel* LSFName;
    QLabel* LVersNr;
    QLabel* LProgDat;
    QCheckBox* CB_VProg;
    QProgressBar* ProgBar;
    // Receives progress for ops::Bar::Buffer; ProgBar takes every other bar.
    QProgressBar* PB_ProgBuffer;
    QLabel* LInfo;
    QPushButton* BtnProgOvDmx;
    QPushButton* BtnCancelProgOvDmx;
    QPushButton* BtnBeenden;
};

}  // namespace zembo::ui
