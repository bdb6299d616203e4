// The DMX input window against the virtual box: Start switches the box's
// output on and the levels a console sends reach the box's frame and the
// window's view; Stop and closing switch the output off. With
// ZEMBO_SCREENSHOT_DIR set it also leaves its pictures there
// (scripts/screenshots.sh).

// The virtual box's headers name a member "slots", which Qt's keywords
// would take over; they come first.
#include "tests/dmxnet/bridge_rig.h"

#include "ui/dmx_input_window.h"

#include "core/texts.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// The recording user leaves an event's text out where it has none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "tests/support/recording_user_port.h"
#pragma GCC diagnostic pop

namespace zembo {
namespace {

using dmxnet::testing::kLoopback;
using ui::TF_DmxInput;

class DmxInputWindow : public ::testing::Test {
  protected:
    DmxInputWindow() {
        s.link.close();
        window.setListenPorts(0, 0);
        window.setClock([this] { return s.now(); });
        console.open(kLoopback, 0);
    }
    // Lets the line carry the full frame Start sent, then takes the packets.
    void takePackets() {
        s.box.manualClock()->advance(200'000);
        window.PollTimerTimer();
        s.settle();
    }
    QString text(const char* label) {
        auto* l = window.findChild<QLabel*>(label);
        EXPECT_NE(l, nullptr) << label;
        return l ? l->text() : QString();
    }
    void sendSacn(const std::vector<uint8_t>& levels, uint8_t sequence) {
        console.sendTo(dmxnet::testing::sacnData(dmxnet::testing::sacnSource(1, 100, "Desk A"), 1,
                                                 levels, sequence),
                       {kLoopback, window.node()->sacnPort()});
    }

    e2e::Session s;
    zembo::testing::RecordingUserPort ui;
    TF_DmxInput window{s.settings, s.identity, s.proto, ui};
    dmxnet::UdpSocket console;
};

TEST_F(DmxInputWindow, StartPutsTheConsolesLevelsIntoTheBoxFrameAndStopSwitchesOff) {
    s.settings.language = Language::English;
    window.applyLanguage(Language::English);
    EXPECT_EQ(window.windowTitle(), "DMX input (Art-Net/sACN)");
    window.BtnStartClick();
    ASSERT_TRUE(window.running());
    EXPECT_TRUE(s.box.port.isOpen());
    EXPECT_TRUE(window.findChild<QTimer*>("PollTimer")->isActive());
    sendSacn({10, 20, 255}, 1);
    takePackets();
    EXPECT_TRUE(s.box.model.dmx().outputOn());
    const auto& frame = s.box.model.dmx().frame();
    EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 4),
              (std::vector<uint8_t>{10, 20, 255, 0}));
    EXPECT_TRUE(text("LSource").startsWith("Source: Desk A 127.0.0.1:"))
        << text("LSource").toStdString();
    EXPECT_EQ(text("LUniverse"), "Universe: Art-Net 0, sACN 1");
    auto* view = window.findChild<ui::DmxLevelView*>("PB_Levels");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->levels()[2], 255);
    window.BtnStopClick();
    s.settle();
    EXPECT_FALSE(window.running());
    EXPECT_FALSE(s.box.model.dmx().outputOn());
    EXPECT_FALSE(s.box.port.isOpen());
}

TEST_F(DmxInputWindow, ClosingTheWindowSwitchesTheOutputOff) {
    window.setModalLoop([&] {
        window.BtnStartClick();
        ASSERT_TRUE(window.running());
        window.reject();
    });
    window.showMode();
    s.settle();
    EXPECT_FALSE(window.running());
    EXPECT_FALSE(s.box.model.dmx().outputOn());
}

TEST_F(DmxInputWindow, WithoutABoxTellsTheUserAndStaysStopped) {
    sim::BoxConfig silent;
    silent.faults = {{sim::FaultKind::Silent, 0}};
    e2e::Session quiet(silent);
    quiet.link.close();
    TF_DmxInput lonely(quiet.settings, quiet.identity, quiet.proto, ui);
    lonely.setListenPorts(0, 0);
    lonely.BtnStartClick();
    EXPECT_FALSE(lonely.running());
    ASSERT_EQ(ui.events.size(), 1u);
    EXPECT_EQ(ui.events[0].kind, zembo::testing::RecordingUserPort::Event::Kind::Error);
    EXPECT_EQ(ui.events[0].text, say(quiet.settings.language, Msg::NoConnectionCheckPort));
}

TEST_F(DmxInputWindow, Screenshot) {
    const char* out = std::getenv("ZEMBO_SCREENSHOT_DIR");
    if (out == nullptr || *out == '\0') {
        GTEST_SKIP() << "set ZEMBO_SCREENSHOT_DIR to take the picture";
    }
    for (const Language language : {Language::German, Language::English}) {
        s.settings.language = language;
        window.applyLanguage(language);
        window.BtnStartClick();
        ASSERT_TRUE(window.running());
        // A second of a console at 44 packets a second, 24 channels fading.
        std::vector<uint8_t> levels(512);
        for (std::size_t i = 0; i < levels.size(); ++i) {
            levels[i] = static_cast<uint8_t>((i * 37 + (i / 32) * 11) % 256);
        }
        for (uint8_t k = 1; k <= 45; ++k) {
            for (std::size_t ch = 0; ch < 24; ++ch) {
                levels[ch] = static_cast<uint8_t>(k * 5 + ch * 10);
            }
            sendSacn(levels, k);
            s.box.manualClock()->advance(1'000'000 / 44);
            window.PollTimerTimer();
        }
        takePackets();
        window.adjustSize();
        const std::string name =
            language == Language::English ? "dmx-input-en.png" : "dmx-input-de.png";
        EXPECT_TRUE(window.grab().save(QString::fromStdString(std::string(out) + "/" + name)));
        window.BtnStopClick();
    }
}

}  // namespace
}  // namespace zembo
