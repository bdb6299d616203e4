#pragma once

#include <QDialog>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "core/box_identity.h"
#include "core/settings.h"
#include "desk/fader_desk.h"
#include "operations/user_port.h"
#include "protocol/box_protocol.h"

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;

namespace zembo::ui {

// The fader desk: 24 faders over a window of the DMX channels, sent to the
// box every 50 ms while it is shown. The desk's rules live in
// desk::FaderDesk; this window only shows that state and passes the
// controls and timers on. German only, as the desk has always been.
class TF_FaderPult : public QDialog {
    Q_OBJECT

  public:
    // Made once at start-up. Scene files are read from and written to
    // `sceneDirectory`; scene problems and the missing box are told through
    // `ui`.
    TF_FaderPult(const Settings& settings, BoxIdentity& identity, BoxProtocol& box,
                 std::filesystem::path sceneDirectory, ops::UserPort& ui,
                 QWidget* parent = nullptr);
    ~TF_FaderPult() override;

    // The main window's "Fader-Pult": opens the link on the stored port and
    // shows the desk modally only when the box answers, else the error box;
    // the link is closed again afterwards. True when the desk was shown.
    bool openWhenBoxAnswers();

    // Opens the desk: standard scene, controls, box output on, send timer
    // on, then the modal loop until the desk is closed.
    void showMode();

    // The modal loop showMode runs; exec() unless a test drives the desk.
    void setModalLoop(std::function<void()> loop) { modalLoop_ = std::move(loop); }

    desk::FaderDesk& model() { return desk_; }

    // The timers' handlers, for tests that tick the desk by hand.
    void DmxSendTimerTimer();
    void FaderToggleTi1Timer();
    void FaderToggleTi2Timer();

  public Q_SLOTS:
    // Closing by the frame or Escape ends the desk as "Beenden" does.
    void reject() override;

  private:
    void build();
    QHBoxLayout* buildFaders();
    QGridLayout* buildControls();
    QGridLayout* buildSceneButtons();
    QHBoxLayout* buildBottomRow();
    void createTimers();
    void Btn_ExitClick();
    void endDesk();
    // Shows the model's state in the controls and sets the timers as the
    // model says.
    void showState();
    void applyTimer(QTimer* timer, const desk::DeskTimer& wanted);
    void report(const std::string& text);
    // Each spin box with the desk value it shows and sets.
    std::array<std::pair<QSpinBox*, desk::SpinValue*>, 5> spinBoxes();

    const Settings& settings_;
    BoxIdentity& identity_;
    // The desk's values live as long as the window, which the main window
    // keeps for the whole run.
    desk::DeskValues deskValues_;
    desk::FaderDesk desk_;
    ops::UserPort& ui_;
    std::function<void()> modalLoop_;
    bool showing_ = false;

    std::array<QSlider*, desk::kFaderCount> SbDmx_{};
    std::array<QLabel*, desk::kFaderCount> L_DmxAdr_{};
    std::array<QLabel*, desk::kFaderCount> L_DmxVal_{};
    QSpinBox* SE_DmxSA = nullptr;
    QSpinBox* SE_DmxBlOut = nullptr;
    QSpinBox* SE_DmxAdr1 = nullptr;
    QSpinBox* SE_DmxAdr2 = nullptr;
    QSpinBox* SE_DmxToggleTime = nullptr;
    QPushButton* TB_Blackout = nullptr;
    QPushButton* TB_Faden = nullptr;
    QPushButton* BtnFaderToggle1 = nullptr;
    QPushButton* BtnFaderToggle2 = nullptr;
    QPushButton* Btn_Exit = nullptr;
    QLabel* LDA = nullptr;
    QTimer* DmxSendTimer = nullptr;
    QTimer* FaderToggleTi1 = nullptr;
    QTimer* FaderToggleTi2 = nullptr;
};

}  // namespace zembo::ui
