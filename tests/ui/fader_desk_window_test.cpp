// The desk window against the virtual box: it opens only when the box
// answers, its faders drive the box's DMX frame, and however it is closed
// the output goes off and the standard scene is kept.

// The virtual box's headers name a member "slots", which Qt's keywords
// would take over; they come first.
#include "tests/desk/desk_rig.h"

#include "ui/fader_desk_window.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The recording user leaves an event's text out where it has none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "tests/support/recording_user_port.h"
#pragma GCC diagnostic pop

namespace zembo {
namespace {

using namespace zembo::desk::testing;
using ui::TF_FaderPult;

// Each test gets a fresh session, an empty scene folder, a user that records message boxes, and a
// desk bound to all three.
class DeskWindow : public ::testing::Test {
  protected:
    // The session's own link is closed, so the box's port is open only while the desk holds it;
    // FadersDriveTheBoxFrame checks this before and after.
    DeskWindow() { s.link.close(); }

    template <typename T>
    T* child(const QString& name) {
        // A missing child is recorded as a non-fatal failure naming it, and the pointer is
        // returned as found.
        T* w = window.findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QSlider* fader(int k) { return child<QSlider>(QString("SbDmx%1").arg(k)); }
    QString text(const QString& label) { return child<QLabel>(label)->text(); }
    // Settling first lets the bytes the desk sent reach the box model before the frame is read.
    const sim::DmxFrame& frame() {
        s.settle();
        return s.box.model.dmx().frame();
    }
    // Runs the desk from the main window's command, with `whileOpen` in
    // place of the user.
    bool open(const std::function<void()>& whileOpen) {
        window.setModalLoop(whileOpen);
        return window.openWhenBoxAnswers();
    }

    e2e::Session s;
    SceneDir dir;
    zembo::testing::RecordingUserPort ui;
    TF_FaderPult window{s.settings, s.identity, s.proto, dir.path(), ui};
};

TEST_F(DeskWindow, FadersDriveTheBoxFrame) {
    // The standard scene is written before opening, so the faders start from its levels.
    desk::SceneTable scene = patternTable(2);
    dir.write(desk::kStdSceneFile, desk::sceneBytes(scene));
    const bool shown = open([&] {
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(s.box.port.isOpen());
        EXPECT_TRUE(child<QTimer>("DmxSendTimer")->isActive());
        EXPECT_EQ(child<QTimer>("DmxSendTimer")->interval(), 50);
        s.settle();
        EXPECT_TRUE(s.box.model.dmx().outputOn());
        EXPECT_EQ(fader(1)->value(), scene[0]);
        EXPECT_EQ(text("L_DmxAdr24"), "24");

        window.DmxSendTimerTimer();
        // Indices 0 to 510 are checked against the scene table, one index below each 1-based
        // channel.
        for (int i = 0; i < 511; ++i) {
            ASSERT_EQ(frame()[static_cast<std::size_t>(i)], scene[i]) << "channel index " << i;
        }

        fader(1)->setValue(255);
        fader(3)->setValue(0);
        fader(4)->setValue(200);
        // The wire is cleared so the next tick's bytes can be compared on their own.
        s.clearWire();
        window.DmxSendTimerTimer();
        // Only changed faders are sent, and a run of neighbouring channels shares one channel
        // byte. Faders 1, 3 and 4 give channel 0 with 255, then channel 2 with 0 followed by 200
        // for channel 3.
        EXPECT_EQ(s.sent(), cat({channel(0), level(255), channel(2), level(0), level(200)}));
        EXPECT_EQ(frame()[0], 255);
        EXPECT_EQ(frame()[2], 0);
        EXPECT_EQ(frame()[3], 200);
        EXPECT_EQ(text("L_DmxVal4"), "200");
        EXPECT_EQ(text("LDA"), "Dat : 200   Adr 4");

        // A new start address: the labels and faders show the new window.
        child<QSpinBox>("SE_DmxSA")->setValue(488);
        // The faders cover 24 channels from the start address: 488 shows 488 to 511, and fader 24
        // holds index 510.
        window.DmxSendTimerTimer();
        EXPECT_EQ(text("L_DmxAdr1"), "488");
        EXPECT_EQ(text("L_DmxAdr24"), "511");
        EXPECT_EQ(fader(24)->value(), scene[510]);
        fader(24)->setValue(7);
        window.DmxSendTimerTimer();
        EXPECT_EQ(frame()[510], 7);

        // Beenden ends the modal loop and hides the window.
        child<QPushButton>("Btn_Exit")->click();
        EXPECT_FALSE(window.isVisible());
    });
    EXPECT_TRUE(shown);
    // Leaving normally shows no message box.
    EXPECT_EQ(ui.boxes(), std::vector<std::string>{});
    s.settle();
    EXPECT_FALSE(s.box.model.dmx().outputOn());
    EXPECT_FALSE(s.box.port.isOpen()) << "the link is closed after the desk";
    EXPECT_FALSE(child<QTimer>("DmxSendTimer")->isActive());
    // The saved standard scene must be the opening scene with exactly the four levels changed
    // above.
    scene[0] = 255;
    scene[2] = 0;
    scene[3] = 200;
    scene[510] = 7;
    EXPECT_EQ(dir.read(desk::kStdSceneFile), desk::sceneBytes(scene));
}

// Closing by the frame, by Escape, or a modal loop that ends any other way
// ends the desk as "Beenden" does.
TEST_F(DeskWindow, EveryWayOutEndsTheDeskLikeBeenden) {
    const std::vector<std::pair<std::string, std::function<void(TF_FaderPult&)>>> ways{
        {"frame", [](TF_FaderPult& w) { w.close(); }},
        {"escape", [](TF_FaderPult& w) { w.reject(); }},
        {"hidden", [](TF_FaderPult& w) { w.hide(); }},
    };
    int round = 0;
    for (const auto& [name, leave] : ways) {
        SCOPED_TRACE(name);
        // Each round uses different values, so the saved blackout channel and fader level can only
        // have come from that round.
        ++round;
        open([&] {
            child<QSpinBox>("SE_DmxBlOut")->setValue(round + 10);
            fader(2)->setValue(round);
            window.DmxSendTimerTimer();
            // Clearing after a send tick leaves s.sent() with only what leaving the desk sends.
            s.clearWire();
            leave(window);
            EXPECT_FALSE(window.isVisible());
        });
        EXPECT_EQ(s.sent(), e2e::Bytes{196}) << "output off, and nothing after it";
        s.settle();
        EXPECT_FALSE(s.box.model.dmx().outputOn());
        EXPECT_FALSE(child<QTimer>("DmxSendTimer")->isActive());
        EXPECT_FALSE(window.model().isOpen());
        // The blackout channel stays in the model after closing, and the scene file keeps fader 2
        // at index 1.
        EXPECT_EQ(window.model().values().blackoutChannel, round + 10);
        EXPECT_EQ(desk::tableFromSceneBytes(dir.read(desk::kStdSceneFile))[1], round);
    }
}

TEST_F(DeskWindow, NoBoxNoDesk) {
    // The box's port accepts only COM9, so the desk's attempt to reach the box fails and the modal
    // loop must never run.
    s.box.port.acceptOnly("COM9");
    const bool shown = open([&] { ADD_FAILURE() << "the desk opened without a box"; });
    EXPECT_FALSE(shown);
    EXPECT_EQ(ui.boxes(),
              std::vector<std::string>{"Keine Verbindung zum Zembo --> COM-Port pruefen"});
    // No scene is saved when the desk never opened.
    EXPECT_FALSE(dir.exists(desk::kStdSceneFile));
}

TEST_F(DeskWindow, ControlsCarryTheirNamesAndTexts) {
    struct Named {
        const char* name;
        const char* text;
    };
    const std::vector<Named> labels{
        {"Label1", "DMX-Adr. Fader 1 :"},      {"Label2", "Adr. Blackout : "},
        {"Label3", "Adr für   0 <--> 255 : "}, {"Label5", "Adr für   0 <--> 255 : "},
        {"Label4", "Zeit in 1/10s"},
    };
    for (const auto& l : labels) {
        EXPECT_EQ(text(l.name), QString::fromUtf8(l.text)) << l.name;
    }
    const std::vector<Named> buttons{
        {"TB_Blackout", "Blackout   Ein/Aus"},
        {"TB_Faden", "Faden"},
        {"BtnFaderToggle1", "Fader autom. schalten"},
        {"BtnFaderToggle2", "Fader autom. schalten"},
        {"BtnQckLoad1", "Quick Load 1"},
        {"BtnQckLoad4", "Quick Load 4"},
        {"BtnQckSave1", "Save"},
        {"BtnQckSave4", "Save"},
        {"Btn_Exit", "Beenden"},
    };
    for (const auto& b : buttons) {
        EXPECT_EQ(child<QPushButton>(b.name)->text(), QString::fromUtf8(b.text)) << b.name;
    }
    EXPECT_EQ(window.windowTitle(), "Fader-Pult");
    struct Range {
        const char* name;
        int minimum, maximum, value;
    };
    // Every address spin stops at 488, so 488 + 23 = 511 keeps all 24 faders inside the 512
    // channels. The switch time runs from 5 to 100 tenths, starting at 10.
    for (const Range& r : {Range{"SE_DmxSA", 1, 488, 1}, Range{"SE_DmxBlOut", 1, 488, 1},
                           Range{"SE_DmxAdr1", 1, 488, 1}, Range{"SE_DmxAdr2", 1, 488, 1},
                           Range{"SE_DmxToggleTime", 5, 100, 10}}) {
        auto* spin = child<QSpinBox>(r.name);
        EXPECT_EQ(spin->minimum(), r.minimum) << r.name;
        EXPECT_EQ(spin->maximum(), r.maximum) << r.name;
        EXPECT_EQ(spin->value(), r.value) << r.name;
    }
    for (int k = 1; k <= 24; ++k) {
        EXPECT_EQ(fader(k)->orientation(), Qt::Vertical);
        EXPECT_EQ(fader(k)->maximum(), 255);
    }
    // The switch timers run from the start; the send timer only while open.
    EXPECT_TRUE(child<QTimer>("FaderToggleTi1")->isActive());
    // 10 tenths of a second make the 1000 ms interval; 7 tenths give 700 ms further down.
    EXPECT_EQ(child<QTimer>("FaderToggleTi1")->interval(), 1000);
    EXPECT_TRUE(child<QTimer>("FaderToggleTi2")->isActive());
    EXPECT_FALSE(child<QTimer>("DmxSendTimer")->isActive());
}

TEST_F(DeskWindow, ButtonsBlackoutFadeAndSwitch) {
    open([&] {
        window.DmxSendTimerTimer();
        // A fader's level reaches the table at the next send tick.
        fader(5)->setValue(180);
        window.DmxSendTimerTimer();
        // With the blackout channel set to 5, the first click drops fader 5 to 0, and the second
        // click brings back its 180.
        child<QSpinBox>("SE_DmxBlOut")->setValue(5);
        child<QPushButton>("TB_Blackout")->click();
        EXPECT_EQ(fader(5)->value(), 0);
        window.DmxSendTimerTimer();
        EXPECT_EQ(frame()[4], 0);
        child<QPushButton>("TB_Blackout")->click();
        EXPECT_EQ(fader(5)->value(), 180);
        window.DmxSendTimerTimer();
        EXPECT_EQ(frame()[4], 180);

        child<QSpinBox>("SE_DmxAdr1")->setValue(2);
        // While fading, each send tick raises the chosen fader by 13. The frame lags one tick, so
        // it shows 13 when the fader already shows 26; the second click stops the fade.
        child<QPushButton>("TB_Faden")->click();
        window.DmxSendTimerTimer();
        EXPECT_EQ(fader(2)->value(), 13);
        window.DmxSendTimerTimer();
        EXPECT_EQ(frame()[1], 13);
        EXPECT_EQ(fader(2)->value(), 26);
        child<QPushButton>("TB_Faden")->click();

        child<QSpinBox>("SE_DmxToggleTime")->setValue(7);
        child<QSpinBox>("SE_DmxAdr2")->setValue(9);
        // The switch timer takes its interval from the time spin when it fires.
        window.FaderToggleTi2Timer();
        EXPECT_EQ(child<QTimer>("FaderToggleTi2")->interval(), 700);
        // A switch tick sets fader 9 to 255, and the second click stops the timer and drops the
        // fader to 0.
        child<QPushButton>("BtnFaderToggle2")->click();
        EXPECT_TRUE(child<QTimer>("FaderToggleTi2")->isActive());
        window.FaderToggleTi2Timer();
        EXPECT_EQ(fader(9)->value(), 255);
        window.DmxSendTimerTimer();
        EXPECT_EQ(frame()[8], 255);
        child<QPushButton>("BtnFaderToggle2")->click();
        EXPECT_FALSE(child<QTimer>("FaderToggleTi2")->isActive());
        EXPECT_EQ(fader(9)->value(), 0);
        window.DmxSendTimerTimer();
        EXPECT_EQ(frame()[8], 0);
        window.close();
    });
}

TEST_F(DeskWindow, QuickScenesAndADamagedOne) {
    open([&] {
        window.DmxSendTimerTimer();
        fader(1)->setValue(77);
        window.DmxSendTimerTimer();
        // Save 3 keeps level 77, which Load 3 brings back after the fader was moved to 5.
        child<QPushButton>("BtnQckSave3")->click();
        fader(1)->setValue(5);
        window.DmxSendTimerTimer();
        child<QPushButton>("BtnQckLoad3")->click();
        EXPECT_EQ(fader(1)->value(), 77);
        window.DmxSendTimerTimer();
        EXPECT_EQ(frame()[0], 77);

        // The file is 2000 bytes. After loading it the faders stay unchanged, and the single
        // message box must name the file.
        dir.write("DmxQuickImage_21.dat", std::string(2000, '\x01'));
        child<QPushButton>("BtnQckLoad2")->click();
        EXPECT_EQ(fader(1)->value(), 77) << "a short file changes nothing";
        window.close();
    });
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_NE(ui.boxes()[0].find("DmxQuickImage_21.dat"), std::string::npos);
}

}  // namespace
}  // namespace zembo
