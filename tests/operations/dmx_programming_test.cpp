// Fixtures programmed through the box's DMX tunnel: the whole command
// against the virtual box with fixtures of two device types, the version
// word byte for byte, the pacing by the tunnel buffer, cancel, a box that
// falls silent, and the window's texts.

#include "operations/dmx_programming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "core/processors.h"
#include "core/shared_values.h"
#include "core/shortened_path.h"
#include "formats/rw_files.h"
#include "link/d2xx.h"
#include "sim/dmx.h"
#include "tests/link/fakes.h"
#include "tests/operations/ops_bench.h"

namespace zembo::testing {
namespace {

using e2e::cat;
using e2e::repeat;
using ops::DmxRunResult;

// kOtherType is the type of the extra fixture that must never take the image.
constexpr int kDeviceType = 7;
constexpr int kOtherType = 8;
// 700 bytes over 64-byte pages gives (700 + 63) / 64 = 11 pages.
constexpr std::size_t kImageBytes = 700;
constexpr std::size_t kPageBytes = 64;  // ATmega8

Bytes tunnel(uint8_t b) {
    // Bit 7 of the byte selects the first tunnel byte, and the low seven bits follow. For example,
    // tunnel(248) gives {239, 120} and tunnel(5) gives {238, 5}.
    return {static_cast<uint8_t>(b & 0x80 ? 239 : 238), static_cast<uint8_t>(b & 127)};
}

// A data word as it passes the tunnel: four tunnel bytes.
Bytes tunnelWord(uint8_t x1, uint8_t x2) {
    Bytes out;
    // Each data byte becomes two tunnel bytes. The marker is tunnel(255) when bit 7 is set and
    // tunnel(254) otherwise. It is followed by the byte XORed with the matching mask and cut to
    // seven bits.
    for (uint8_t x : {x1, x2}) {
        const bool high = (x & 0x80) != 0;
        const uint8_t mask = high ? shared::kPayloadMaskHigh : shared::kPayloadMaskLow;
        out = cat({out, tunnel(high ? 255 : 254), tunnel(static_cast<uint8_t>((x ^ mask) & 127))});
    }
    return out;
}

// An application image for the fixtures: reset vector, and a signature
// block naming the device type, the version and the ATmega8.
Bytes fixtureImage(std::size_t size, int version) {
    Bytes image = e2e::makeImage(size, 78);
    // These two bytes differ from kOldApplication's 0x0C 0x94 in the second byte, so a fixture
    // that took the image differs from an untouched one from the first word on.
    image[0] = 0x0C;
    image[1] = 0x95;
    e2e::putBlock(image, 0x48,
                  e2e::staticBlock(kDeviceType, kATmega8, version, 0xE4, 0xD9, 0xFF, "FX"));
    return image;
}

// 302 bytes. untouched() pads this with 0xFF to the compared length.
const Bytes kOldApplication = cat({{0x0C, 0x94}, e2e::makeImage(300, 77)});

// Three fixtures of the image's device type and one of another, all running
// the old application at version 1; the image is the current job, loaded.
struct DmxBench : OpBench {
    explicit DmxBench(int imageVersion = 2, std::size_t imageBytes = kImageBytes,
                      bool realistic = false, std::vector<sim::Fault> faults = {},
                      Language language = Language::German)
        : OpBench(config(realistic, std::move(faults)), language),
          image(fixtureImage(imageBytes, imageVersion)),
          path(dir.file("fixture.hex")) {
        // The config gives three fixtures of kDeviceType. This adds a fourth of another type, and
        // then all four start from the same old flash and version 1.
        box().fixtures().emplace_back(kOtherType, kATmega8);
        for (auto& f : box().fixtures()) {
            std::copy(kOldApplication.begin(), kOldApplication.end(), f.flash().begin());
            f.setVersion(1);
        }
        test::writeFile(path, e2e::intelHex(image));
        job.fileName = path;
        job.fileType = kIntelHex;
        job.processor = kATmega8;
        // The run reloads from this path. The bench first checks that the file loads and that the
        // signature block yields kDeviceType.
        EXPECT_EQ(loadImageFile(job, settings.language, path, kIntelHex), "");
        EXPECT_EQ(job.image.deviceType, kDeviceType);
    }

    static sim::BoxConfig config(bool realistic, std::vector<sim::Fault> faults) {
        sim::BoxConfig c;
        c.fixtures = 3;
        c.fixtureType = kDeviceType;
        c.fixtureProcessor = kATmega8;
        c.realistic = realistic;
        c.faults = std::move(faults);
        return c;
    }

    // The main window's command with a window that starts one run.
    DmxRunResult runCommand(bool CB_VProg) {
        // The result stays NotReady if the frame never calls the run. s.settle() lets the virtual
        // box finish before the flash is inspected.
        DmxRunResult result = DmxRunResult::NotReady;
        const bool shown = ops::dmxProgrammingFrame(ctx, job, identity, [&] {
            result = ops::programOverDmx(ctx, job, identity, settings, CB_VProg);
        });
        EXPECT_TRUE(shown);
        s.settle();
        return result;
    }

    Bytes flashOf(const sim::Fixture& f, std::size_t n) const {
        return Bytes(f.flash().begin(), f.flash().begin() + static_cast<std::ptrdiff_t>(n));
    }

    // What a fixture holds after `bytes` of the image went in: those bytes,
    // then erased flash.
    Bytes programmed(std::size_t bytes, std::size_t n) const {
        Bytes out(n, 0xFF);
        // The copy is bounded by bytes, n and the image size. For example, programmed(64, 256)
        // gives the first 64 image bytes followed by 192 bytes of 0xFF.
        std::copy_n(image.begin(), std::min({bytes, n, image.size()}), out.begin());
        return out;
    }
    Bytes untouched(std::size_t n) const {
        Bytes out(n, 0xFF);
        std::copy_n(kOldApplication.begin(), std::min(n, kOldApplication.size()), out.begin());
        return out;
    }

    Bytes image;
    std::string path;
};

// ---- whole runs ----

struct RunCase {
    std::string name;
    int fixtureVersion;
    bool CB_VProg;
    bool realistic;
    Language language;
    bool takesImage;
    int versionAfter;
    std::vector<std::string> statuses;
};

// gtest prints only the case name for a failing parameter, not the whole struct.
void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

class DmxRun : public ::testing::TestWithParam<RunCase> {};

// The first status is an empty one, before the run's own steps.
const std::vector<std::string> kGermanRun = {"",
                                             "Bootloader starten ...",
                                             "Speicher im AVR loeschen ...",
                                             "Speicher im AVR programmieren ...",
                                             "Programmierung beendet !",
                                             "Main-CPU starten..."};

TEST_P(DmxRun, FixturesOfTheImagesTypeTakeIt) {
    const RunCase& c = GetParam();
    DmxBench b(2, kImageBytes, c.realistic, {}, c.language);
    // Only fixtures of the image's type get the case's version; the other-type fixture stays at
    // version 1.
    for (auto& f : b.box().fixtures()) {
        if (f.deviceType() == kDeviceType) {
            f.setVersion(c.fixtureVersion);
        }
    }
    b.box().recordArrivals();

    EXPECT_EQ(b.runCommand(c.CB_VProg), DmxRunResult::Finished);

    constexpr std::size_t n = 1024;
    for (const auto& f : b.box().fixtures()) {
        SCOPED_TRACE("fixture of type " + std::to_string(f.deviceType()));
        EXPECT_FALSE(f.inBootloader());
        EXPECT_EQ(f.overruns(), 0u) << "the pace suits the fixtures";
        // A matching fixture whose version equals the image's is left alone unless CB_VProg forces
        // the write.
        if (f.deviceType() == kDeviceType && c.takesImage) {
            EXPECT_EQ(b.flashOf(f, n), b.programmed(kImageBytes, n));
            EXPECT_EQ(f.version(), c.versionAfter);
        } else {
            EXPECT_EQ(b.flashOf(f, n), b.untouched(n));
            EXPECT_EQ(f.version(), f.deviceType() == kDeviceType ? c.fixtureVersion : 1);
        }
    }
    EXPECT_EQ(b.box().dmx().tunnelOverruns(), 0u) << "the tunnel buffer never overflowed";
    EXPECT_EQ(b.box().receiveOverruns(), 0u);
    const Bytes sent = b.s.sent();
    // One tunnel(248) per page, so 11 for the 700-byte image.
    EXPECT_EQ(occurrences(sent, tunnel(248)),
              static_cast<int>((kImageBytes + kPageBytes - 1) / kPageBytes));
    // tunnel(246) appears exactly once in a finished run; the cancel test expects none.
    EXPECT_EQ(occurrences(sent, tunnel(246)), 1);
    EXPECT_EQ(b.ui.statuses(), c.statuses);
    EXPECT_EQ(b.ui.boxes(), std::vector<std::string>{});
    // A finished run puts its file in quickList[1].
    EXPECT_EQ(b.settings.quickList[1].fileName, b.path) << "the job heads the quick list";
    EXPECT_TRUE(std::filesystem::exists(b.files.pathOf(kAssociationFileName)));
    EXPECT_FALSE(b.s.box.port.isOpen());
}

// SameVersionRefused starts the fixtures at 2, the image's version, so the image is not taken.
// SameVersionForced sets CB_VProg on the same setup, and the image is written.
INSTANTIATE_TEST_SUITE_P(
    Runs, DmxRun,
    ::testing::Values(
        RunCase{"NewVersion", 1, false, false, Language::German, true, 2, kGermanRun},
        RunCase{"NewVersionRealTimes", 1, false, true, Language::German, true, 2, kGermanRun},
        RunCase{"SameVersionRefused", 2, false, false, Language::German, false, 2, kGermanRun},
        RunCase{"SameVersionForced", 2, true, false, Language::German, true, 2, kGermanRun},
        RunCase{"English",
                1,
                false,
                false,
                Language::English,
                true,
                2,
                {"", "Start boot loader...", "Erase AVR ...", "Program AVR memory ....",
                 "Programming finished !", "Start Main-CPU..."}}),
    [](const auto& test) { return test.param.name; });

// ---- the version word ----

struct VersionCase {
    std::string name;
    int mainVersion;
    bool CB_VProg;
    uint8_t X1, X2;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.name;
}

class VersionWord : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionWord, FollowsThePointerResetThenTheZeroWordAnd249) {
    const VersionCase& c = GetParam();
    DmxBench b(c.mainVersion, 100);
    // This calls the run directly, without the window frame.
    EXPECT_EQ(ops::programOverDmx(b.ctx, b.job, b.identity, b.settings, c.CB_VProg),
              DmxRunResult::Finished);
    // The version word must come between tunnel(245) and a zero word, tunnel(249) and tunnel(247),
    // in that order.
    const Bytes expected =
        cat({tunnel(245), tunnelWord(c.X1, c.X2), tunnelWord(0, 0), tunnel(249), tunnel(247)});
    EXPECT_EQ(occurrences(b.s.sent(), expected), 1);
}

// 200 has bit 7 set, so it takes tunnelWord's high branch. With CB_VProg the word is 255, 255
// instead of the version.
INSTANTIATE_TEST_SUITE_P(Versions, VersionWord,
                         ::testing::Values(VersionCase{"Seven", 7, false, 7, 0},
                                           VersionCase{"BitSevenSet", 200, false, 200, 0},
                                           VersionCase{"SameVersionToo", 7, true, 255, 255}),
                         [](const auto& test) { return test.param.name; });

// ---- cancel ----

// A cancel during the erase wait takes effect after the first page; no
// start command, the stop frames release the fixtures and the box is left
// ready for the next command.
TEST(DmxCancel, AfterThePageInProgress) {
    DmxBench b;
    b.ui.onPump = [](RecordingUserPort& ui) {
        // Cancel is set while the status shows the erase, before the first page goes out.
        if (ui.lastStatus == "Speicher im AVR loeschen ...") {
            ui.cancel = true;
        }
    };
    EXPECT_EQ(b.runCommand(false), DmxRunResult::Cancelled);

    const Bytes sent = b.s.sent();
    EXPECT_EQ(occurrences(sent, tunnel(248)), 1);
    EXPECT_EQ(occurrences(sent, tunnel(246)), 0);
    for (const auto& f : b.box().fixtures()) {
        EXPECT_FALSE(f.inBootloader());
        EXPECT_EQ(f.version(), 1);
        if (f.deviceType() == kDeviceType) {
            // The first page of 64 bytes landed and the rest up to 256 is erased. The fixture's
            // version stays 1.
            EXPECT_EQ(b.flashOf(f, 256), b.programmed(kPageBytes, 256));
        }
    }
    EXPECT_EQ(b.ui.lastStatus, "Programmierung abgebrochen !");
    EXPECT_EQ(b.ui.mainPosition, 0);
    EXPECT_EQ(b.ui.values(RecordingUserPort::Event::Kind::CancelAvailable),
              (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(b.settings.quickList[1].fileName, b.path);

    // Tunnel mode is off, and a fresh open at 115200 gets a ready answer, which shows the box was
    // left usable.
    EXPECT_FALSE(b.box().dmx().tunnelMode());
    b.s.link.open(1, 115200);
    EXPECT_TRUE(b.s.proto.TESTPROGRAMMERREADY(b.s.identity));
}

// ---- a box that does not answer ----

// Replies before the run's first buffer query: the command's identification
// and the run's, five bytes each.
constexpr int64_t kIdentificationReplies = 10;

// The box falls silent after five buffer queries: the run gives up after a
// few unanswered ones instead of sending the rest blind, and still releases
// the fixtures and closes the link.
TEST(DmxSilentBox, MidRunEndsWithinSecondsWithTheNotReadyMessage) {
    // Silent after 10 identification replies plus 5 buffer-query replies.
    DmxBench b(2, kImageBytes, false, {{sim::FaultKind::SilentAfter, kIdentificationReplies + 5}});
    EXPECT_EQ(b.runCommand(false), DmxRunResult::BoxSilent);
    EXPECT_EQ(b.ui.boxes(), std::vector<std::string>{"Programmer nicht bereit"});
    EXPECT_EQ(b.ui.lastStatus, "Programmer nicht bereit");
    const Bytes sent = b.s.sent();
    EXPECT_EQ(occurrences(sent, tunnel(246)), 0);
    // Fewer than two pages reach the tunnel before the run gives up.
    EXPECT_LT(occurrences(sent, tunnel(248)), 2);
    // The end comes within 5 s of virtual time after the last reply the box gave.
    EXPECT_LT(b.s.now() - b.lastReplyAt(), sim::millis(5000));
    EXPECT_FALSE(b.s.box.port.isOpen());
    EXPECT_EQ(b.settings.quickList[1].fileName, "") << "a failed run is no job for the quick list";
}

// A box that answers but whose tunnel buffer never drains: the streaming
// goes on after its 30 extra queries per eight words, the wait before the
// page is programmed ends at its limit, and so does the run.
TEST(DmxStuckBuffer, TheWaitBeforeAPageHasALimit) {
    Transcript t;
    FakeSerialPort port(t);
    // Each byte in a send is answered on its own. Every 199 gets the same reply, 127, so the
    // buffer reading never changes. Bytes with no branch get no reply.
    port.onSend = [](std::span<const uint8_t> bytes, FakeSerialPort& p) {
        for (uint8_t b : bytes) {
            if (b == 193) {
                p.reply({kZemboFirmware});
            } else if (b == 194) {
                p.reply({30, 12, 38, 16});
            } else if (b == 199) {
                p.reply({127});
            }
        }
    };
    FakeClock clock(t);
    // Short sleeps are left out of the transcript, so sentBytes sees only the serial traffic.
    clock.recordShortSleeps = false;
    NoD2xx usb;
    CollectingLog log;
    Link link(borrowSerialPort(port), usb, log, &clock);
    link.create();
    Settings settings;
    Job job;
    BoxIdentity identity;
    KeySlotList slots;
    settings.port = 1;
    settings.baud = 115200;
    BoxProtocol proto(link, log);
    test::TempDir dir;
    RecordFiles files(dir.path(), dir.path());
    RecordingUserPort ui;
    ops::OpContext ctx{proto, files, ui, settings};
    const std::string path = dir.file("fixture.hex");
    test::writeFile(path, e2e::intelHex(fixtureImage(kImageBytes, 2)));
    job.fileName = path;
    job.fileType = kIntelHex;
    job.processor = kATmega8;

    EXPECT_EQ(ops::programOverDmx(ctx, job, identity, settings, false), DmxRunResult::BoxSilent);
    EXPECT_EQ(ui.boxes(), std::vector<std::string>{"Programmer nicht bereit"});
    std::vector<int> sent = sentBytes(t);
    const Bytes wire(sent.begin(), sent.end());
    EXPECT_EQ(occurrences(wire, tunnel(248)), 0);
    EXPECT_EQ(occurrences(wire, tunnel(246)), 0);
    // One 64-byte page is 32 words, or 4 groups of eight. Each group costs 1 + 30 = 31 queries,
    // which gives 124. The expectation adds 1, and then one query per 5 ms of the drain limit.
    EXPECT_EQ(occurrences(wire, {199}), 4 * 31 + 1 + shared::kDmxDrainLimitMs / 5)
        << "one page of streaming queries, then the drain wait's";
    EXPECT_FALSE(port.isOpen());
    link.destroy();
}

TEST(DmxRunStart, BoxNotReady) {
    // The box is silent from the start, so the identification already fails.
    DmxBench b(2, kImageBytes, false, {{sim::FaultKind::Silent, 0}});
    EXPECT_EQ(ops::programOverDmx(b.ctx, b.job, b.identity, b.settings, false),
              DmxRunResult::NotReady);
    EXPECT_EQ(b.ui.boxes(), std::vector<std::string>{"Programmer nicht bereit"});
    const Bytes sent = b.s.sent();
    // No 206 reaches the wire, yet 205 stop frames still go out.
    EXPECT_EQ(occurrences(sent, {206}), 0) << "no tunnel";
    EXPECT_GT(occurrences(sent, {205}), 0) << "the stop frames are sent all the same";
    EXPECT_FALSE(b.s.box.port.isOpen());
}

// The run sets the busy cursor once its file has loaded and the box is
// there; the ends before that leave the cursor alone instead of resetting
// one that was never set. Every end closes the link.
TEST(DmxRunStart, CursorIsResetOnlyWhenItWasSet) {
    struct Case {
        const char* name;
        std::vector<sim::Fault> faults;
        bool removeFile;
        DmxRunResult result;
        std::vector<int> cursor;
    };
    // Busy goes to 1 and back to 0 only in the finished case. The two early ends record no Busy
    // value at all.
    const Case cases[] = {
        {"box not ready", {{sim::FaultKind::Silent, 0}}, false, DmxRunResult::NotReady, {}},
        {"file no longer loads", {}, true, DmxRunResult::NotLoaded, {}},
        {"finished", {}, false, DmxRunResult::Finished, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DmxBench b(2, kImageBytes, false, c.faults);
        if (c.removeFile) {
            // Deleting the file after the bench loaded it makes the run's reload fail.
            std::filesystem::remove(b.path);
        }
        EXPECT_EQ(ops::programOverDmx(b.ctx, b.job, b.identity, b.settings, false), c.result);
        EXPECT_EQ(b.ui.values(RecordingUserPort::Event::Kind::Busy), c.cursor);
        EXPECT_FALSE(b.s.box.port.isOpen());
        EXPECT_FALSE(b.s.link.isOpen());
    }
}

// The run reloads the current file; one that no longer loads is not sent.
TEST(DmxRunStart, FileThatNoLongerLoads) {
    DmxBench b;
    std::filesystem::remove(b.path);
    // A scratch job loads the missing file to obtain the exact error text that the run must show
    // in its box.
    FileJob scratch;
    const std::string text =
        loadImageFile(scratch.job, scratch.settings.language, b.path, kIntelHex);
    ASSERT_NE(text, "");
    EXPECT_EQ(ops::programOverDmx(b.ctx, b.job, b.identity, b.settings, false),
              DmxRunResult::NotLoaded);
    EXPECT_EQ(b.ui.boxes(), std::vector<std::string>{text});
    EXPECT_EQ(occurrences(b.s.sent(), {206}), 0);
    for (const auto& f : b.box().fixtures()) {
        EXPECT_EQ(b.flashOf(f, 512), b.untouched(512));
    }
}

struct RefusalCase {
    std::string name;
    std::size_t imageBytes;
    bool silent;
    Language language;
    std::string error;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class DmxCommandRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(DmxCommandRefused, WindowNotShown) {
    const RefusalCase& c = GetParam();
    sim::BoxConfig config;
    if (c.silent) {
        config.faults = {{sim::FaultKind::Silent, 0}};
    }
    OpBench b(config, c.language);
    // The image gets bytes at addresses 0 to imageBytes - 1. 10 bytes is refused as no data, while
    // 100 is enough to reach the box check.
    for (std::size_t a = 0; a < c.imageBytes; ++a) {
        b.job.image.writeByte(static_cast<int32_t>(a), 0x11);
    }
    bool shown = false;
    // On refusal the frame returns false and never calls the run.
    EXPECT_FALSE(ops::dmxProgrammingFrame(b.ctx, b.job, b.identity, [&] { shown = true; }));
    EXPECT_FALSE(shown);
    EXPECT_EQ(b.ui.boxes(), std::vector<std::string>{c.error});
    if (c.silent) {
        EXPECT_FALSE(b.s.box.port.isOpen());
    } else {
        // With too little data the refusal happens before anything is sent.
        EXPECT_EQ(b.s.sent(), Bytes{}) << "the box is not asked";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, DmxCommandRefused,
    ::testing::Values(RefusalCase{"TooLittleData", 10, false, Language::German,
                                  "Keine Daten im Puffer --> Daten laden."},
                      RefusalCase{"TooLittleDataEnglish", 10, false, Language::English,
                                  "No data in buffer --> load file"},
                      RefusalCase{"NoBox", 100, true, Language::German,
                                  "Keine Verbindung zum Programmer --> COM-Port pruefen"}),
    [](const auto& test) { return test.param.name; });

// ---- the window's texts ----

struct LkorrCase {
    std::string german;
    Language language;
    std::string shown;
};

class ProgOverDmxLkorr : public ::testing::TestWithParam<LkorrCase> {};

TEST_P(ProgOverDmxLkorr, TranslatesItsOwnTextsOnly) {
    const auto& c = GetParam();
    // fitName looks only in the ProgOverDmx table, so a text missing there, or with an extra
    // blank, becomes "Text missing" in English. German returns the text unchanged, as does
    // language number 3.
    EXPECT_EQ(fitName(c.language, TextTable::ProgOverDmx, c.german), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ProgOverDmxLkorr,
    ::testing::Values(
        LkorrCase{"Programmer nicht bereit", Language::English, "Programmer not ready"},
        LkorrCase{"Programmierung abgebrochen !", Language::English, "Programming canceled"},
        LkorrCase{"Programmieren läuft ....", Language::English, "Program is running ..."},
        LkorrCase{"Programmer nicht bereit", Language::German, "Programmer nicht bereit"},
        // A text from another window's table, or one changed by a
        // blank, is missing here.
        LkorrCase{"Bereit", Language::English, "Text missing"},
        LkorrCase{"Programmer nicht bereit ", Language::English, "Text missing"},
        LkorrCase{"Bereit", Language::German, "Bereit"},
        LkorrCase{"Bereit", languageFromNumber(3), "Bereit"}));

struct NameCase {
    std::size_t length;
    std::string shown;  // empty: the whole name
};

class ProgOverDmxFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ProgOverDmxFileName, LongNamesKeepHeadAndTail) {
    const auto& c = GetParam();
    // The name cycles a to z, so the expected heads and tails below can be read off by position.
    std::string name;
    for (std::size_t i = 0; i < c.length; ++i) {
        name.push_back(static_cast<char>('a' + i % 26));
    }
    // The table writes the gap mark as it reads on Linux.
    std::string shown = c.shown;
    // "../.." is five characters long, which is why exactly five are replaced with the platform's
    // gap mark.
    if (const auto gap = shown.find("../.."); gap != std::string::npos) {
        shown.replace(gap, 5, pathGapMark());
    }
    EXPECT_EQ(ops::shortFileName(name), shown.empty() ? name : shown);
}

// 40 characters are shown whole. Longer names keep the first 10 and the last 36. For 41
// characters, the tail starts at index 5, "f". For 60 characters, it starts at index 24, "y".
INSTANTIATE_TEST_SUITE_P(
    Lengths, ProgOverDmxFileName,
    ::testing::Values(NameCase{40, ""},
                      NameCase{41, "abcdefghij../..fghijklmnopqrstuvwxyzabcdefghijklmno"},
                      NameCase{60, "abcdefghij../..yzabcdefghijklmnopqrstuvwxyzabcdefgh"}));

TEST(ProgOverDmxLabels, VersionAndSize) {
    // The image is built with version 9. The size label reads 699 for the 700-byte image.
    DmxBench b(9);
    const auto labels = ops::progOverDmxLabels(b.job);
    EXPECT_EQ(labels.fileName, ops::shortFileName(b.path));
    EXPECT_EQ(labels.versionText, "9");
    EXPECT_EQ(labels.progressText, "699 Bytes");
}

}  // namespace
}  // namespace zembo::testing
