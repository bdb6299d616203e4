// The desk tick by tick against the virtual box: what each send tick puts on
// the wire and into the box's DMX frame, the start-address window, blackout
// of one channel, the fade generator, the automatic switches and the scenes.

#include "desk/fader_desk.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/desk/desk_rig.h"
// The recording user leaves an event's text out where it has none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "tests/support/recording_user_port.h"
#pragma GCC diagnostic pop

namespace zembo::desk {
namespace {

using namespace zembo::desk::testing;

// The desk on a virtual box. s must be declared before desk because desk is built from s.proto,
// and values and dir come before it for the same reason.
class DeskTest : public ::testing::Test {
  protected:
    DeskTest() {
        // The programmer must answer as ready before any desk call, and the wire is then cleared
        // so each test sees only the desk's own bytes.
        EXPECT_TRUE(s.proto.TESTPROGRAMMERREADY(s.identity));
        s.clearWire();
    }

    // Opens the desk and sends the opening frame, so the wire is quiet.
    void openAndSettle() {
        // modeText opens the desk and returns its report, empty when the opening went well.
        EXPECT_EQ(desk.modeText(), "");
        // The first tick sends the whole table; clearing the wire afterwards leaves later ticks to
        // show only changes.
        desk.DmxSendTimerTimer();
        s.clearWire();
    }

    // One send tick; what it put on the wire.
    Bytes tick() {
        // Cleared first, so the result holds just this tick's bytes.
        s.clearWire();
        desk.DmxSendTimerTimer();
        return s.sent();
    }

    // The box's frame, channels 0..510, compared with the table.
    void expectFrameIsTable(const std::string& where) {
        // The box must take in the sent bytes before its frame is read.
        s.settle();
        const auto& frame = s.box.model.dmx().frame();
        // The bound is inclusive, so the loop covers channel indices 0 up to and including
        // kChannelCount.
        for (int i = 0; i <= kChannelCount; ++i) {
            // Only the low byte of a level is compared, so entries outside 0..255, as in the
            // quick-scene test, are checked by their low 8 bits.
            ASSERT_EQ(frame[static_cast<std::size_t>(i)], desk.levels[i] & 0xFF)
                << where << ": channel index " << i;
        }
    }

    e2e::Session s;
    SceneDir dir;
    DeskValues values;
    FaderDesk desk{values, s.proto, dir.path()};
};

TEST_F(DeskTest, OpeningSendsTheStandardSceneOnceAndThenNothing) {
    const SceneTable scene = patternTable(3);
    // The scene file is written before modeText, so the opening reads it.
    dir.write(kStdSceneFile, sceneBytes(scene));

    EXPECT_EQ(desk.modeText(), "");
    EXPECT_EQ(s.sent(), (Bytes{205, 197})) << "output on";
    EXPECT_TRUE(desk.sendTimer.fires());
    // At start address 1, fader k shows channel index k-1 and its label shows the address k.
    for (int k = 1; k <= kFaderCount; ++k) {
        EXPECT_EQ(desk.faderLevel(k), scene[k - 1]) << "fader " << k;
        EXPECT_EQ(desk.L_DmxAdr[k], std::to_string(k));
        EXPECT_EQ(desk.L_DmxVal[k], std::to_string(scene[k - 1]));
    }

    // The whole table goes out as one run, so the channel number appears only once before all the
    // levels.
    EXPECT_EQ(tick(), runOf(scene, 0, kChannelCount)) << "all 511 channels, the number sent once";
    expectFrameIsTable("after the first tick");
    s.settle();
    EXPECT_TRUE(s.box.model.dmx().outputOn());
    EXPECT_EQ(s.box.model.dmx().frame()[511], 0) << "the table's entries past 510 are never sent";
    // The data line shows the last level sent padded to three characters, then its 1-based
    // address. With patternTable(3), entry 510 is (3570 + 93 + 1) % 256 = 80, giving "Dat : 80
    // Adr 511".
    EXPECT_EQ(desk.dataLine,
              "Dat : " + (std::to_string(scene[510]) + "   ").substr(0, 3) + "   Adr 511");

    EXPECT_EQ(tick(), Bytes{}) << "an unchanged desk sends nothing";
}

struct MoveCase {
    std::string name;
    int32_t startAddress;                         // SE_DmxSA
    // These positions are sent by a tick of their own, so the case starts with them already on the
    // box.
    std::vector<std::pair<int, int32_t>> before;  // (fader, position), sent first
    std::vector<std::pair<int, int32_t>> moves;   // (fader, position)
    Bytes sent;
    std::string lda;
};

// Lets gtest name a failing case by its name instead of printing its bytes.
void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.name;
}

class FaderMoves : public DeskTest, public ::testing::WithParamInterface<MoveCase> {};

// Only the channels whose faders moved go out, the channel number once for
// each run of neighbours; the value labels change only for them.
TEST_P(FaderMoves, SendOnlyChangedChannels) {
    const MoveCase& c = GetParam();
    openAndSettle();
    // The start address is set before the priming tick, so the change of window is sent and
    // cleared before the moves.
    desk.SE_DmxSA.set(c.startAddress);
    for (const auto& [k, position] : c.before) {
        desk.moveFader(k, position);
    }
    desk.DmxSendTimerTimer();
    s.clearWire();
    auto labels = desk.L_DmxVal;
    const auto levelsBefore = desk.faders;
    // Cleared so that a case which sends nothing expects an empty data line.
    desk.dataLine.clear();

    for (const auto& [k, position] : c.moves) {
        desk.moveFader(k, position);
    }
    EXPECT_EQ(tick(), c.sent);
    EXPECT_EQ(desk.dataLine, c.lda);
    expectFrameIsTable(c.name);
    // Only faders whose position changed get new label text; every other label must stay as it
    // was.
    for (int k = 1; k <= kFaderCount; ++k) {
        if (desk.faders[k] != levelsBefore[k]) {
            labels[k] = std::to_string(desk.faderLevel(k));
        }
    }
    EXPECT_EQ(desk.L_DmxVal, labels);
    // The moves are sent once; a second tick finds nothing new.
    EXPECT_EQ(tick(), Bytes{});
}

// A fader's level is 255 minus its position, so position 0 sends 255 and 127 sends 128. In the
// last window fader 1 is channel index 487; faders moved in the order 24 then 1 still go out in
// ascending channel order, and a start address of 600 is held at the last window.
INSTANTIATE_TEST_SUITE_P(
    Runs, FaderMoves,
    ::testing::Values(
        MoveCase{
            "TopSends255", 1, {}, {{3, 0}}, cat({channel(2), level(255)}), "Dat : 255   Adr 3"},
        MoveCase{"MiddleSends128",
                 1,
                 {},
                 {{3, 127}},
                 cat({channel(2), level(128)}),
                 "Dat : 128   Adr 3"},
        MoveCase{"BottomSendsZero",
                 1,
                 {{3, 0}},
                 {{3, 255}},
                 cat({channel(2), level(0)}),
                 "Dat : 0     Adr 3"},
        MoveCase{"MovedAndBackSendsNothing", 1, {}, {{3, 0}, {3, 255}}, {}, ""},
        MoveCase{"NeighboursShareOneChannelNumber",
                 1,
                 {},
                 {{4, 250}, {5, 200}, {6, 0}},
                 cat({channel(3), level(5), level(55), level(255)}),
                 "Dat : 255   Adr 6"},
        MoveCase{"AGapSendsTheNumberAgain",
                 1,
                 {},
                 {{2, 245}, {5, 235}},
                 cat({channel(1), level(10), channel(4), level(20)}),
                 "Dat : 20    Adr 5"},
        MoveCase{"FaderOneAlwaysSendsItsNumber",
                 1,
                 {},
                 {{1, 254}, {2, 253}},
                 cat({channel(0), level(1), level(2)}),
                 "Dat : 2     Adr 2"},
        MoveCase{"LastWindowReachesChannel511",
                 kLastStartAddress,
                 {},
                 {{24, 0}, {1, 55}},
                 cat({channel(487), level(200), channel(510), level(255)}),
                 "Dat : 255   Adr 511"},
        MoveCase{"AStartAddressBeyondTheLastWindowIsKeptInIt",
                 600,
                 {},
                 {{24, 100}},
                 cat({channel(510), level(155)}),
                 "Dat : 155   Adr 511"}),
    [](const auto& test) { return test.param.name; });

TEST_F(DeskTest, MovingTheStartAddressResendsAllAndShowsTheNewWindow) {
    const SceneTable scene = patternTable(5);
    dir.write(kStdSceneFile, sceneBytes(scene));
    openAndSettle();

    // A fader moved in the same tick still lands in the old window.
    desk.moveFader(1, 0);
    desk.SE_DmxSA.set(100);
    SceneTable expected = scene;
    expected[0] = 255;
    // Changing the window resends the whole table, including the fader moved in the same tick.
    EXPECT_EQ(tick(), runOf(expected, 0, kChannelCount));
    expectFrameIsTable("after the move");
    // firstChannel is the 0-based channel of fader 1, so start address 100 stores 99.
    EXPECT_EQ(values.firstChannel, 99);
    for (int k = 1; k <= kFaderCount; ++k) {
        EXPECT_EQ(desk.faderLevel(k), scene[99 + k - 1]) << "fader " << k;
        EXPECT_EQ(desk.L_DmxAdr[k], std::to_string(99 + k));
        EXPECT_EQ(desk.L_DmxVal[k], std::to_string(scene[99 + k - 1]));
    }
    EXPECT_EQ(tick(), Bytes{});

    desk.moveFader(2, 255);
    // In the new window fader 2 is address 101, channel index 100, and position 255 sends 0.
    EXPECT_EQ(tick(), cat({channel(100), level(0)})) << "fader 2 is address 101 now";
}

TEST_F(DeskTest, BlackoutDarkensOneChannelAndRestoresIt) {
    openAndSettle();
    // Position 255 - 180 gives level 180 on channel index 4; fader 6 likewise gives 90 on channel
    // index 5.
    desk.moveFader(5, 255 - 180);
    desk.moveFader(6, 255 - 90);
    tick();
    // The blackout spin names address 5, which is channel index 4.
    desk.SE_DmxBlOut.set(5);

    desk.setBlackout(true);
    EXPECT_EQ(desk.faderLevel(5), 0) << "the fader follows at once";
    EXPECT_EQ(tick(), cat({channel(4), level(0)})) << "only the one channel";
    desk.setBlackout(false);
    EXPECT_EQ(desk.faderLevel(5), 180);
    EXPECT_EQ(tick(), cat({channel(4), level(180)}));
    expectFrameIsTable("after blackout off");

    // The saved value goes to the address the spin shows when it ends.
    desk.setBlackout(true);
    desk.SE_DmxBlOut.set(9);
    desk.setBlackout(false);
    // The darkened channel index 4 stays at 0 and the saved 180 goes to address 9, channel index
    // 8, while channel index 5 keeps its own 90.
    EXPECT_EQ(tick(), cat({channel(4), level(0), channel(8), level(180)}));
    EXPECT_EQ(desk.levels[5], 90);
}

TEST(FadeRounding, HalvesGoToTheEvenNeighbour) {
    // Halves go to the even integer (25.5 to 26, 204.5 to 204, -2.5 to -2, -0.5 to 0); any other
    // fraction rounds to the nearest integer.
    const std::vector<std::pair<double, int32_t>> cases{
        {12.75, 13}, {25.5, 26}, {51.5, 52}, {229.5, 230}, {204.5, 204},
        {-3.5, -4},  {-2.5, -2}, {0.49, 0},  {-0.5, 0},    {254.5, 254}};
    for (const auto& [v, r] : cases) {
        EXPECT_EQ(roundHalfEven(v), r) << v;
    }
}

struct FadeCase {
    // The value given to SE_DmxToggleTime.
    int32_t period;
    std::vector<int32_t> values;  // the fade channel after each tick
};

void PrintTo(const FadeCase& c, std::ostream* os) {
    *os << "period " << c.period;
}

class Fade : public DeskTest, public ::testing::WithParamInterface<FadeCase> {};

// The fade channel runs a triangle between 0 and 255; each value goes out at
// the tick after the one that made it.
TEST_P(Fade, RunsTheTriangle) {
    const FadeCase& c = GetParam();
    openAndSettle();
    desk.SE_DmxToggleTime.set(c.period);
    desk.SE_DmxAdr1.set(3);
    desk.setFade(true);
    // Switching the fade on starts the generator at 0.
    EXPECT_EQ(desk.fadeValue, 0);

    std::vector<int32_t> seen;
    int32_t previous = 0;
    for (std::size_t t = 0; t < c.values.size(); ++t) {
        const Bytes sent = tick();
        // Tick 0 sends nothing, because the value it makes goes out only at tick 1; each later
        // tick sends the value from the tick before on channel index 2, address 3.
        const Bytes expectedWire = t == 0 ? Bytes{} : cat({channel(2), level(previous)});
        EXPECT_EQ(sent, expectedWire) << "tick " << t;
        EXPECT_EQ(desk.faderLevel(3), desk.levels[2]) << "the fader follows";
        previous = desk.levels[2];
        seen.push_back(previous);
    }
    EXPECT_EQ(seen, c.values);
}

std::vector<int32_t> period10() {
    std::vector<int32_t> v;
    for (int i = 1; i <= 19; ++i) {
        v.push_back(13 * i);  // 12.75 a tick, rounded up from .75
    }
    v.push_back(255);  // 260 is cut to 255 after 20 ticks
    for (int i = 1; i <= 19; ++i) {
        v.push_back(255 - 13 * i);
    }
    v.push_back(0);  // -5 is cut to 0
    v.push_back(13);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Periods, Fade,
    ::testing::Values(FadeCase{10, period10()},
                      // 25.5 a tick: every sum ends in .5 and goes to the even side.
                      FadeCase{5, {26,  52,  78,  104, 130, 156, 182, 208, 234, 255, 230,
                                   204, 178, 152, 126, 100, 74,  48,  22,  0,   26}}));

TEST_F(DeskTest, FadeRestartsFromZeroWhenSwitchedOffAndOn) {
    openAndSettle();
    desk.setFade(true);
    for (int i = 0; i < 5; ++i) {
        tick();
    }
    desk.setFade(false);
    // The fade channel's address is 1 by default, so its level is levels[0].
    const int32_t held = desk.levels[0];
    tick();
    EXPECT_EQ(desk.levels[0], held) << "off leaves the channel where it was";
    desk.SE_DmxToggleTime.set(100);
    desk.setFade(true);
    tick();
    // Switching on again starts from 0, not from the level that was held.
    EXPECT_EQ(desk.levels[0], 1) << "255 / 200 = 1.275 from zero";
}

TEST_F(DeskTest, SwitchAlternatesAtItsPeriodAndStopsAtZero) {
    openAndSettle();
    desk.SE_DmxToggleTime.set(5);
    desk.SE_DmxAdr2.set(7);

    // Before it is started its ticks change no channel, only pick up the
    // period and turn the phase.
    desk.FaderToggleTi2Timer();
    // The tick stores the period (5 gives an interval of 500) in the timer and in values without a
    // switch running.
    EXPECT_EQ(desk.switchTimer2.interval, 500);
    EXPECT_EQ(values.switchTime, 5);
    EXPECT_EQ(tick(), Bytes{});

    desk.toggleSwitch2();
    EXPECT_TRUE(desk.switchTimer2.fires());
    EXPECT_EQ(desk.switchTimer2.interval, 500);
    EXPECT_EQ(values.switchChannel2, 7);

    // Once running, each switch tick flips the channel between 255 and 0, starting at 255, and the
    // next send tick carries the new level.
    const std::vector<int32_t> expected{255, 0, 255};
    for (int32_t v : expected) {
        desk.FaderToggleTi2Timer();
        EXPECT_EQ(desk.faderLevel(7), v);
        EXPECT_EQ(tick(), cat({channel(6), level(v)}));
    }

    // The address is read again at every tick. Address 8 is already 0, and
    // the box's channel pointer stands on it after address 7.
    desk.SE_DmxAdr2.set(8);
    // The address and the period are both read again at the next switch tick.
    desk.SE_DmxToggleTime.set(8);
    desk.FaderToggleTi2Timer();
    // The flip after 255 gives 0, which address 8 already holds, so nothing changes and nothing is
    // sent.
    EXPECT_EQ(tick(), Bytes{});
    EXPECT_EQ(desk.switchTimer2.interval, 800) << "so is the period";
    desk.FaderToggleTi2Timer();
    EXPECT_EQ(tick(), level(255));

    desk.toggleSwitch2();
    EXPECT_FALSE(desk.switchTimer2.enabled);
    // Stopping sets the current address, channel index 7, to 0 and disables the timer.
    EXPECT_EQ(tick(), cat({channel(7), level(0)})) << "stopping leaves the channel at 0";
    EXPECT_EQ(desk.levels[6], 255) << "the old address keeps its last level";
    EXPECT_FALSE(desk.switchRunning1) << "switch 1 untouched";
}

TEST_F(DeskTest, SwitchStartedBeforeItsFirstTickHasNoPeriodAndWaits) {
    openAndSettle();
    desk.toggleSwitch1();
    EXPECT_TRUE(desk.switchRunning1);
    // No switch tick has run yet, so the interval is still 0 and the timer never fires.
    EXPECT_FALSE(desk.switchTimer1.fires()) << "a period of 0 never fires";
}

TEST_F(DeskTest, ASwitchRunsOnWhileTheDeskIsClosed) {
    openAndSettle();
    desk.FaderToggleTi1Timer();
    desk.toggleSwitch1();
    EXPECT_EQ(desk.closeDesk(), "");
    desk.FaderToggleTi1Timer();
    // The switch keeps toggling after closeDesk; with the default address 1 the channel is
    // levels[0].
    EXPECT_EQ(desk.levels[0], 255);
    desk.FaderToggleTi1Timer();
    EXPECT_EQ(desk.levels[0], 0);
}

TEST_F(DeskTest, QuickSceneRoundTripsAllEntriesAndIsResentWhole) {
    openAndSettle();
    desk.levels = patternTable(9);
    // Values outside 0..255, large and negative, check that the file keeps every entry as a full
    // 32-bit number.
    desk.levels[0] = 0x01020304;
    desk.levels[1] = 0x80;
    desk.levels[2] = -2;
    desk.levels[kSceneLast] = -1;
    const SceneTable saved = desk.levels;
    EXPECT_EQ(desk.saveQuickScene(2), "");

    const std::string bytes = dir.read("DmxQuickImage_21.dat");
    // 2264 bytes is four bytes for each entry. The bytes are little-endian, so 0x01020304 is
    // stored as 04 03 02 01 and -2 as FE FF FF FF. The last entry begins at offset 2260.
    ASSERT_EQ(bytes.size(), 2264u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(bytes.substr(4, 8), std::string("\x80\x00\x00\x00\xFE\xFF\xFF\xFF", 8));
    EXPECT_EQ(bytes.substr(2260), std::string("\xFF\xFF\xFF\xFF", 4));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"DmxQuickImage_21.dat"})
        << "no temporary file left";

    // The table is changed and sent first, so the loaded table differs from what the box holds and
    // must be resent.
    desk.levels = patternTable(1);
    tick();
    EXPECT_EQ(desk.loadQuickScene(2), "");
    EXPECT_EQ(desk.levels, saved);
    // Faders 1 to 3 are skipped because they hold levels outside 0..255.
    for (int k = 4; k <= kFaderCount; ++k) {
        EXPECT_EQ(desk.faderLevel(k), saved[k - 1]) << "fader " << k;
    }
    // Levels outside 0..255 put their fader at the end of its range.
    EXPECT_EQ(desk.faders[1], 0);
    EXPECT_EQ(desk.faders[3], 255);
    EXPECT_EQ(tick().size(), runOf(saved, 0, kChannelCount).size()) << "all 511 channels again";
}

TEST_F(DeskTest, QuickSceneNamesAreTheSlotsFiles) {
    // Slot n is saved to DmxQuickImage_<n>1.dat, and its bytes are the same as sceneBytes of the
    // table.
    for (int slot = 1; slot <= 4; ++slot) {
        desk.levels.fill(slot);
        EXPECT_EQ(desk.saveQuickScene(slot), "");
        EXPECT_EQ(dir.read("DmxQuickImage_" + std::to_string(slot) + "1.dat"),
                  sceneBytes(desk.levels));
    }
}

TEST_F(DeskTest, LoadingANeverSavedSlotKeepsTheTable) {
    openAndSettle();
    desk.levels = patternTable(4);
    const SceneTable before = desk.levels;
    // A slot with no file gives no report and leaves the table as it was.
    EXPECT_EQ(desk.loadQuickScene(3), "");
    EXPECT_EQ(desk.levels, before);
}

struct DamagedCase {
    std::string name;
    // How many bytes of a valid scene file are kept.
    std::size_t size;
};

class DamagedScene : public DeskTest, public ::testing::WithParamInterface<DamagedCase> {};

// A scene file cut short leaves the whole table as it was and says so;
// nothing is resent.
TEST_P(DamagedScene, LeavesTheTableAndSaysSo) {
    openAndSettle();
    desk.levels = patternTable(2);
    tick();
    const SceneTable before = desk.levels;
    dir.write("DmxQuickImage_11.dat", sceneBytes(patternTable(8)).substr(0, GetParam().size));

    const std::string report = desk.loadQuickScene(1);
    EXPECT_NE(report.find("DmxQuickImage_11.dat"), std::string::npos) << report;
    // The report names the file and its size in the form "<n> Bytes".
    EXPECT_NE(report.find(std::to_string(GetParam().size) + " Bytes"), std::string::npos) << report;
    EXPECT_EQ(desk.levels, before);
    EXPECT_EQ(tick(), Bytes{});
}

// 0, 4 and 2263 bytes are all shorter than the 2264 a full table needs.
INSTANTIATE_TEST_SUITE_P(Sizes, DamagedScene,
                         ::testing::Values(DamagedCase{"Empty", 0}, DamagedCase{"OneEntry", 4},
                                           DamagedCase{"OneByteShort", 2263}),
                         [](const auto& test) { return test.param.name; });

TEST_F(DeskTest, AFailedSaveIsReported) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    // Writing to /dev/full fails for lack of space, so the save through this link must fail and
    // report the German text with the file's path.
    std::filesystem::create_symlink("/dev/full", dir.file("DmxQuickImage_31.dat"));
    EXPECT_EQ(desk.saveQuickScene(3), "Fehler beim Schreiben der Szenen-Datei " +
                                          dir.file("DmxQuickImage_31.dat").string());
}

TEST_F(DeskTest, ALongerSceneFileGivesItsFirst2264Bytes) {
    const SceneTable scene = patternTable(6);
    dir.write("DmxQuickImage_41.dat", sceneBytes(scene) + "trailing");
    // Only the first 2264 bytes are read; the bytes after them are ignored and no report is given.
    EXPECT_EQ(desk.loadQuickScene(4), "");
    EXPECT_EQ(desk.levels, scene);
}

TEST_F(DeskTest, ADamagedStandardSceneIsReportedAndTheDeskStillOpens) {
    // 100 bytes is too short for a table, so the opening reports the file by name.
    dir.write(kStdSceneFile, std::string(100, '\x7F'));
    const std::string report = desk.modeText();
    EXPECT_NE(report.find(kStdSceneFile), std::string::npos) << report;
    EXPECT_TRUE(desk.isOpen());
    // The desk still opens, with an all-zero table, and sends all of it at the first tick.
    EXPECT_EQ(desk.levels, SceneTable{});
    EXPECT_EQ(tick(), runOf(SceneTable{}, 0, kChannelCount));
}

TEST_F(DeskTest, ExitSwitchesOffSavesTheSceneAndKeepsTheSettings) {
    openAndSettle();
    // Position 0 on fader 2 makes levels[1] 255, which the saved scene must keep.
    desk.moveFader(2, 0);
    desk.SE_DmxSA.set(40);
    desk.SE_DmxBlOut.set(12);
    desk.SE_DmxAdr1.set(13);
    desk.SE_DmxAdr2.set(14);
    desk.SE_DmxToggleTime.set(20);
    tick();
    s.clearWire();

    EXPECT_EQ(desk.closeDesk(), "");
    // Closing sends a single byte that switches the output off, then stops the send timer.
    EXPECT_EQ(s.sent(), Bytes{196});
    s.settle();
    EXPECT_FALSE(s.box.model.dmx().outputOn());
    EXPECT_FALSE(desk.sendTimer.enabled);
    EXPECT_FALSE(desk.isOpen());
    EXPECT_EQ(dir.read(kStdSceneFile), sceneBytes(desk.levels));
    EXPECT_EQ(desk.levels[1], 255);
    EXPECT_EQ(values.blackoutChannel, 12);
    EXPECT_EQ(values.switchChannel1, 13);
    EXPECT_EQ(values.switchChannel2, 14);
    EXPECT_EQ(values.switchTime, 20);

    // The next opening starts where this one ended.
    desk.levels.fill(0);
    desk.SE_DmxSA.set(1);
    desk.SE_DmxBlOut.set(1);
    EXPECT_EQ(desk.modeText(), "");
    EXPECT_EQ(desk.levels[1], 255);
    EXPECT_EQ(desk.SE_DmxSA.value(), 40);
    EXPECT_EQ(desk.SE_DmxBlOut.value(), 12);
    // The reopened window starts at the saved address 40, so fader 1's label reads "40".
    EXPECT_EQ(desk.L_DmxAdr[1], "40");
}

TEST_F(DeskTest, ReopeningWithBlackoutLeftOnRestoresTheChannel) {
    openAndSettle();
    desk.moveFader(3, 255 - 180);
    tick();
    desk.SE_DmxBlOut.set(3);
    desk.setBlackout(true);
    desk.closeDesk();
    EXPECT_EQ(sceneBytes(desk.levels), dir.read(kStdSceneFile));
    // The scene is saved with the blackout channel at 0.
    EXPECT_EQ(desk.levels[2], 0) << "saved dark";

    EXPECT_EQ(desk.modeText(), "");
    EXPECT_FALSE(desk.TB_Blackout);
    // Reopening turns the blackout off, puts the remembered 180 back on the channel and clears
    // lastBlackout to -1.
    EXPECT_EQ(desk.levels[2], 180);
    EXPECT_EQ(desk.faderLevel(3), 180);
    EXPECT_EQ(desk.lastBlackout, -1);
}

TEST_F(DeskTest, FirstOpeningWithoutSceneFilesStartsDark) {
    EXPECT_EQ(desk.modeText(), "");
    // The stored blackout channel starts at 0 and is held at the spin's lowest value, 1.
    EXPECT_EQ(desk.SE_DmxBlOut.value(), 1) << "address 0 is kept within the spin's range";
    EXPECT_EQ(tick(), runOf(SceneTable{}, 0, kChannelCount));
    for (int k = 1; k <= kFaderCount; ++k) {
        // Every level is 0, and level 0 is position 255, the bottom.
        EXPECT_EQ(desk.faders[k], 255) << "at the bottom";
    }
}

// ---- opening from the main window ----

TEST(OpenWhenBoxAnswers, ShowsTheDeskOnlyWhenTheBoxAnswers) {
    for (const bool reachable : {true, false}) {
        SCOPED_TRACE(reachable ? "box answers" : "no box");
        e2e::Session s;
        // The link starts closed, so openWhenBoxAnswers must open it itself.
        s.link.close();
        if (!reachable) {
            // In the no-box round the box's port accepts only COM7, and the call is expected to
            // fail.
            s.box.port.acceptOnly("COM7");
        }
        zembo::testing::RecordingUserPort ui;
        bool linkOpenWhileShown = false;
        int shown = 0;
        // The callback counts how often the desk is shown and records whether the port was open at
        // that moment.
        const bool result = openWhenBoxAnswers(s.proto, s.settings, s.identity, ui, [&] {
            ++shown;
            linkOpenWhileShown = s.box.port.isOpen();
        });
        EXPECT_EQ(result, reachable);
        EXPECT_EQ(shown, reachable ? 1 : 0);
        EXPECT_EQ(linkOpenWhileShown, reachable);
        // Only a failed attempt shows a message box, and it shows kNoBoxMessage.
        EXPECT_EQ(ui.boxes(),
                  reachable ? std::vector<std::string>{} : std::vector<std::string>{kNoBoxMessage});
        // The port is closed after the call in both rounds.
        EXPECT_FALSE(s.box.port.isOpen()) << "closed again";
    }
}

}  // namespace
}  // namespace zembo::desk
