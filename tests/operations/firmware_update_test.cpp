// The box's firmware renewed through its bootloader: the whole menu command
// against the virtual box, the data words byte for byte, the file check, and
// what happens when the bootloader does not come up, does not tell its page
// size or falls silent halfway.

#include "operations/firmware_update.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "core/shared_values.h"
#include "formats/rw_files.h"
#include "link/d2xx.h"
#include "tests/link/fakes.h"
#include "tests/operations/ops_bench.h"
#include "tests/support/firmware_image.h"

namespace zembo::testing {
namespace {

using Event = RecordingUserPort::Event;
using Step = ops::UpdateResult::Step;
using e2e::cat;
using e2e::repeat;

// The version the virtual box reports before any update; a refused or failed run must leave it at
// this value, as the cases below check.
constexpr int kFactoryVersion = 30;  // what the virtual box runs before

using zembo::testing::firmwareImage;

// Built from shared::kResyncPattern, so the expected bytes follow any change to that pattern.
Bytes identifyAttempt() {
    const auto& p = shared::kResyncPattern;
    return cat({repeat(192, 4), Bytes(p.begin(), p.end()), repeat(192, 5), {193}});
}

// What goes to the box after the file choice when nothing is programmed:
// the start command, the filler five seconds later, the identification.
Bytes restartOnly() {
    // cat joins the pieces in order; for every step but Programmed, this is the whole wire after
    // the clearWire in the file-choice callback.
    return cat({{246, 192}, identifyAttempt(), {194}});
}

// A job the user had before the update, to see whether it is cleared.
void giveCurrentJob(OpBench& b) {
    b.job.fileName = "current.hex";
    b.job.processor = kATmega328;
    b.job.fuseLow = 0x62;
    // Bytes 0 to 99, each equal to its address, leave endAddress at 99, which the case that keeps
    // the job checks.
    for (int32_t a = 0; a < 100; ++a) {
        b.job.image.writeByte(a, a);
    }
}

void expectJobCleared(OpBench& b) {
    // Every field that giveCurrentJob set must be back at its empty value.
    EXPECT_EQ(b.job.fileName, "");
    EXPECT_EQ(b.job.image.endAddress, 0);
    EXPECT_EQ(b.job.processor, 0);
    EXPECT_EQ(b.job.fuseLow, 0);
}

// ---- the whole update ----

struct GoodRunCase {
    e2e::Speed speed;
    Language language;
    // Status texts expected in the main window and in the update window, each in the order shown.
    std::vector<std::string> mainStatuses;
    std::vector<std::string> windowStatuses;
};

// gtest calls this to name each parameter in its output; any language other than English prints as
// German.
void PrintTo(const GoodRunCase& c, std::ostream* os) {
    *os << e2e::speedName(c.speed) << (c.language == Language::English ? ", English" : ", German");
}

class FirmwareUpdateRun : public ::testing::TestWithParam<GoodRunCase> {};

TEST_P(FirmwareUpdateRun, TheBoxRunsTheNewFirmware) {
    const GoodRunCase& c = GetParam();
    // The same expectations hold at each speed the cases below list.
    OpBench b(e2e::at(c.speed, {}), c.language);
    giveCurrentJob(b);
    // 1001 bytes is not a multiple of the page size, so the last page needs fill bytes; 31 is the
    // version the box must report afterwards.
    const Bytes image = firmwareImage(1001, 31);
    const std::string path = b.dir.file("ZEMBO3_V31.hex");
    test::writeFile(path, e2e::intelHex(image));

    RecordingUserPort window;
    std::vector<bool> shown, barShown;
    // The two callbacks record every show or hide call, of the window and of its bar, in order.
    const ops::UpdateWindow hooks{&window, [&](bool v) { shown.push_back(v); },
                                  [&](bool v) { barShown.push_back(v); }};
    int choices = 0;
    const auto result = ops::updateBoxFirmware(
        b.ctx, b.job, b.identity,
        [&]() -> std::optional<std::string> {
            // Counts dialog calls; the run must open the file choice exactly once.
            ++choices;
            EXPECT_TRUE(b.box().inBootloader()) << "the file is chosen once the bootloader runs";
            return path;
        },
        hooks);

    EXPECT_TRUE(result.ok());
    EXPECT_EQ(choices, 1);
    EXPECT_EQ(b.box().firmwareVersion(), 31);
    EXPECT_FALSE(b.box().inBootloader());
    const auto& flash = b.box().boxFlash();
    EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 1001), image);
    // 1001 image bytes plus 23 fill bytes make 1024, four whole pages of 256, hence four 248 bytes
    // below.
    EXPECT_EQ(Bytes(flash.begin() + 1001, flash.begin() + 1024), repeat(0xFF, 23))
        << "the last page ends with fill bytes";
    EXPECT_EQ(occurrences(b.s.sent(), {248}), 4) << "whole pages of 256 bytes";
    // Identified anew after the restart.
    EXPECT_EQ(b.identity.firmwareType, kZemboFirmware);
    EXPECT_EQ(b.identity.firmwareVersion, 31);
    expectJobCleared(b);
    // The port is closed once the command returns; the trouble cases below check the same after
    // failures.
    EXPECT_FALSE(b.s.box.port.isOpen());

    EXPECT_EQ(b.ui.statuses(), c.mainStatuses);
    EXPECT_EQ(window.statuses(), c.windowStatuses);
    EXPECT_EQ(b.ui.boxes(), std::vector<std::string>{});
    // The window is shown once and then hidden; the bar is hidden twice before it is finally
    // shown.
    EXPECT_EQ(shown, (std::vector<bool>{true, false}));
    EXPECT_EQ(barShown, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(window.mainPosition, 1000 - 1) << "the bar ends one short of its maximum";
}

// The update window's statuses in order, starting with a line of two spaces.
const std::vector<std::string> kGermanWindow = {"  ",
                                                "Verbindung mit ZEMBO aufbauen",
                                                "Verbindung hergestellt !",
                                                "Speicher im ZEMBO2 loeschen ...",
                                                "Speicher ist geloescht !",
                                                "Speicher im ZEMBO2 programmieren ...",
                                                "Speicher ist programmiert !"};
const std::vector<std::string> kEnglishWindow = {"  ",
                                                 "Connect Zembo",
                                                 "Zembo connected !",
                                                 "Erase Zembo ...",
                                                 "Memory is erased !",
                                                 "Program Zembo ...",
                                                 "Programing finished !"};

// Real speed is covered by a German case only; English runs at Instant speed.
INSTANTIATE_TEST_SUITE_P(
    SpeedsAndLanguages, FirmwareUpdateRun,
    ::testing::Values(
        GoodRunCase{e2e::Speed::Instant,
                    Language::German,
                    {"Update  ZEMBO .....", "Update OK !", "        ", "ZEMBO neu gestartet !!!"},
                    kGermanWindow},
        GoodRunCase{e2e::Speed::Real,
                    Language::German,
                    {"Update  ZEMBO .....", "Update OK !", "        ", "ZEMBO neu gestartet !!!"},
                    kGermanWindow},
        GoodRunCase{e2e::Speed::Instant,
                    Language::English,
                    {"Update  ZEMBO .....", "Update OK !", "        ", "ZEMBO restarted !!!"},
                    kEnglishWindow}));

// ---- the data words ----

struct WordCase {
    // The two arguments sent as one data word, and the exact bytes the wire must receive.
    int32_t X1, X2;
    Bytes wire;
};

// Masks taken from the shared values, so the expected bytes need no literal mask numbers.
constexpr uint8_t kLow = shared::kPayloadMaskLow;
constexpr uint8_t kHigh = shared::kPayloadMaskHigh;
// With equal masks, a wrong choice of mask would still pass every case.
static_assert(kLow != kHigh, "the cases below tell the two masks apart");

uint8_t masked(int value, uint8_t mask) {
    // XOR with the mask, then drop bit 7, which travels in the prefix byte instead; e.g. 0x9A
    // gives (0x9A ^ kHigh) & 0x7F.
    return static_cast<uint8_t>((value ^ mask) & 0x7F);
}

class DataWord : public ::testing::TestWithParam<WordCase> {};

TEST_P(DataWord, PrefixByBitSevenThenTheMaskedPayload) {
    const WordCase& c = GetParam();
    OpBench b;
    // clearWire right after construction keeps any bytes sent before sendWord out of the
    // comparison.
    ops::FirmwareUpdate update(b.ctx, b.job.image);
    b.s.clearWire();
    // Each argument goes as a prefix, 254 when bit 7 is clear and 255 when it is set, followed by
    // its masked low seven bits.
    update.sendWord(c.X1, c.X2);
    EXPECT_EQ(b.s.sent(), c.wire);
}

// In the last case 0x141 keeps 0x41 (bit 7 clear, prefix 254, low mask) and -1 keeps 0xFF (bit 7
// set, prefix 255, high mask).
INSTANTIATE_TEST_SUITE_P(
    Bytes, DataWord,
    ::testing::Values(WordCase{0x00, 0x7F, {254, masked(0x00, kLow), 254, masked(0x7F, kLow)}},
                      WordCase{0x80, 0xFF, {255, masked(0x80, kHigh), 255, masked(0xFF, kHigh)}},
                      WordCase{0x12, 0x9A, {254, masked(0x12, kLow), 255, masked(0x9A, kHigh)}},
                      WordCase{0xC5, 0x35, {255, masked(0xC5, kHigh), 254, 0x00}},
                      // Only the low byte of an argument counts.
                      WordCase{0x141, -1, {254, masked(0x41, kLow), 255, masked(0xFF, kHigh)}}));

TEST(PageData, WordsFromTheImageEvenAddressFirst) {
    OpBench b;
    // Even addresses hold their own number (0, 2, 4) and odd ones 0x80 plus it (0x81, 0x83, 0x85),
    // so each word mixes a low and a high prefix.
    for (int32_t a = 0; a < 6; ++a) {
        b.job.image.writeByte(a, a % 2 ? 0x80 + a : a);
    }
    ops::FirmwareUpdate update(b.ctx, b.job.image);
    // currentAddress is set directly: starting at 2 skips the first word, sendPage(1) sends the
    // words at 2-3 and 4-5, and the address ends at 6.
    update.currentAddress = 2;
    b.s.clearWire();
    update.sendPage(1);  // two words
    EXPECT_EQ(b.s.sent(), (Bytes{254, masked(2, kLow), 255, masked(0x83, kHigh), 254,
                                 masked(4, kLow), 255, masked(0x85, kHigh)}));
    EXPECT_EQ(update.currentAddress, 6);
}

// The bootloader's conversation of one run, byte for byte, with a page of
// 64 words (reply 4 to 242): an image up to address 1000 goes as 8 whole
// pages of 128 bytes, the last one padded with the image's fill bytes.
TEST(BootloaderConversation, WholePagesFromAddressZero) {
    Transcript t;
    FakeSerialPort port(t);
    // The fake answers each byte it sees: 10 to 241, page size 4 to 242, and 6 to 247 or 248.
    // Payloads stay below 128 and prefixes are 254 or 255, so no data byte draws a reply.
    port.onSend = [](std::span<const uint8_t> bytes, FakeSerialPort& p) {
        for (uint8_t b : bytes) {
            if (b == 241) {
                p.reply({10});
            } else if (b == 242) {
                p.reply({4});
            } else if (b == 247 || b == 248) {
                p.reply({6});
            }
        }
    };
    FakeClock clock(t);
    NoD2xx usb;
    CollectingLog log;
    // The link runs over the fake port with no USB device; it is created and opened on port 1 at
    // 115200 before the protocol uses it, then closed and destroyed at the end.
    Link link(borrowSerialPort(port), usb, log, &clock);
    link.create();
    link.open(1, 115200);
    Settings settings;
    Job job;
    BoxProtocol proto(link, log);
    test::TempDir dir;
    RecordFiles files(dir.path(), dir.path());
    RecordingUserPort ui;
    ops::OpContext ctx{proto, files, ui, settings};
    Bytes image(1001);
    for (std::size_t a = 0; a < image.size(); ++a) {
        // a * 7 + 3 truncated to a byte gives neighbouring addresses different values, so a
        // misplaced or swapped byte shows in the comparison.
        image[a] = static_cast<uint8_t>(a * 7 + 3);
        job.image.writeByte(static_cast<int32_t>(a), image[a]);
    }

    ops::FirmwareUpdate update(ctx, job.image);
    // programFirmware runs only the bootloader conversation, so the wire starts with 241 and
    // carries no restart or identification.
    EXPECT_EQ(update.programFirmware(), ops::kPrgDone);

    // The single-byte commands before the first page, in the order the run sends them.
    Bytes expected{241, 242, 245, 247, 245, 245};
    // Padding 1001 bytes to 1024 with 0xFF gives what the run sends past the image's end.
    image.resize(1024, 0xFF);
    for (std::size_t page = 0; page < 8; ++page) {
        for (std::size_t a = page * 128; a < page * 128 + 128; a += 2) {
            // Each pair, even address first, becomes one word's wire bytes through the same
            // bootloaderWord the run uses.
            const auto w = ops::bootloaderWord(image[a], image[a + 1]);
            expected.insert(expected.end(), w.begin(), w.end());
        }
        // 248 closes each page, and the fake acknowledges it with 6.
        expected.push_back(248);
    }
    const std::vector<int> sent = sentBytes(t);
    EXPECT_EQ(Bytes(sent.begin(), sent.end()), expected);
    // Eight pages of 128 bytes end at address 1024.
    EXPECT_EQ(update.currentAddress, 1024);
    link.close();
    link.destroy();
}

// ---- the file choice ----

struct FileCase {
    std::string name;
    std::optional<std::string> fileName;  // nothing: the dialog was cancelled
    std::string content;                  // empty: a good firmware image
    Language language;
    Step step;
    std::vector<std::string> errors;  // empty where the loader's text is expected
    bool jobCleared;
    int versionAfter;
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class FileChoice : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileChoice, OnlyBoxFirmwareReachesTheBootloader) {
    const FileCase& c = GetParam();
    // Default box configuration, in the case's language.
    OpBench b({}, c.language);
    giveCurrentJob(b);
    std::optional<std::string> path;
    // Without a file name no file is written and the callback returns nullopt, as a cancelled
    // dialog does.
    if (c.fileName) {
        path = b.dir.file(*c.fileName);
        test::writeFile(*path,
                        c.content.empty() ? e2e::intelHex(firmwareImage(600, 7)) : c.content);
    }
    const auto result = ops::updateBoxFirmware(b.ctx, b.job, b.identity, [&]() {
        // Clearing at the moment of the choice limits the comparison below to what is sent after
        // it.
        b.s.clearWire();
        return path;
    });

    EXPECT_EQ(result.step, c.step);
    // Every case here ends with the box restarted and out of the bootloader, whatever happened to
    // the file.
    EXPECT_TRUE(result.restarted);
    EXPECT_EQ(b.box().firmwareVersion(), c.versionAfter);
    EXPECT_FALSE(b.box().inBootloader());
    if (c.step != Step::Programmed) {
        EXPECT_EQ(b.s.sent(), restartOnly()) << "nothing for the bootloader but its start";
    }
    std::vector<std::string> errors = c.errors;
    // The expected text comes from loading the same file into a scratch job, so the test follows
    // the loader's own wording; the ASSERT makes sure the loader really fails.
    if (c.step == Step::FileNotLoaded) {
        FileJob scratch;
        scratch.settings.language = c.language;
        errors = {loadImageFile(scratch.job, scratch.settings.language, *path, kIntelHex)};
        ASSERT_NE(errors[0], "");
    }
    EXPECT_EQ(b.ui.boxes(), errors);
    for (const auto& e : errors) {
        const auto statuses = b.ui.statuses();
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), e), statuses.end())
            << e << " also in the status line";
    }
    // Only a cancelled dialog keeps the user's job; a refused or unloadable file clears it, as a
    // successful update does.
    if (c.jobCleared) {
        expectJobCleared(b);
    } else {
        EXPECT_EQ(b.job.fileName, "current.hex");
        EXPECT_EQ(b.job.image.endAddress, 99);
    }
}

// MyZEMBO2 is refused although it contains the prefix, because the prefix must begin the name;
// ZEMBO4 is not one of the two allowed numbers.
INSTANTIATE_TEST_SUITE_P(Files, FileChoice,
                         ::testing::Values(FileCase{"LowerCasePrefixAccepted",
                                                    "zembo2_v7.hex",
                                                    "",
                                                    Language::German,
                                                    Step::Programmed,
                                                    {},
                                                    true,
                                                    7},
                                           FileCase{"PrefixAfterOtherCharactersRefused",
                                                    "MyZEMBO2_V7.hex",
                                                    "",
                                                    Language::German,
                                                    Step::FileRefused,
                                                    {"Nur ZEMBO2 oder ZEMBO3 - Datei erlaubt !!!"},
                                                    true,
                                                    kFactoryVersion},
                                           FileCase{"RefusedInEnglish",
                                                    "ZEMBO4_V7.hex",
                                                    "",
                                                    Language::English,
                                                    Step::FileRefused,
                                                    {"Only ZEMBO2 or ZEMBO3 - file allowed !!!"},
                                                    true,
                                                    kFactoryVersion},
                                           FileCase{"FileThatDoesNotLoad",
                                                    "ZEMBO3_V7.hex",
                                                    ":0100000055AB\r\n",
                                                    Language::German,
                                                    Step::FileNotLoaded,
                                                    {},
                                                    true,
                                                    kFactoryVersion},
                                           FileCase{"DialogCancelled",
                                                    std::nullopt,
                                                    "",
                                                    Language::German,
                                                    Step::FileCancelled,
                                                    {},
                                                    false,
                                                    kFactoryVersion}),
                         [](const auto& test) { return test.param.name; });

TEST(BoxFirmwareFile, NameCheck) {
    EXPECT_TRUE(ops::isBoxFirmwareFile("/some/dir/ZEMBO3_V12.hex"));
    EXPECT_TRUE(ops::isBoxFirmwareFile("Zembo2_vX"));
    EXPECT_FALSE(ops::isBoxFirmwareFile("/ZEMBO2_V/firmware.hex")) << "the folder does not count";
    EXPECT_FALSE(ops::isBoxFirmwareFile("ZEMBO2_"));
    EXPECT_FALSE(ops::isBoxFirmwareFile("ZEMBO1_V3.hex"));
}

// ---- a bootloader that does not answer as it should ----

struct BootloaderCase {
    std::string name;
    sim::BoxConfig config;
    Step step;
    int32_t status;
    bool restarted;
    std::vector<std::string> boxes;
    int versionAfter;
    bool erased;  // the box's application area was touched
};

void PrintTo(const BootloaderCase& c, std::ostream* os) {
    *os << c.name;
}

// startInBootloader lets a case begin with the bootloader already running.
sim::BoxConfig withFaults(std::vector<sim::Fault> faults, bool inBootloader = false) {
    sim::BoxConfig config;
    config.faults = std::move(faults);
    config.startInBootloader = inBootloader;
    return config;
}

// The box's replies in order: 193 and 194 (identification), 241 after the
// restart, 241 of the run, 242, 247, then one 248 per page.
constexpr int kReplyToPageSize = 5;
// Counting replies from 1 in the order above: 5 is the reply to 242 and 6 the first reply to 247.
constexpr int kFirstEraseReply = 6;

class BootloaderTrouble : public ::testing::TestWithParam<BootloaderCase> {};

TEST_P(BootloaderTrouble, TheRunEndsWithItsMessage) {
    const BootloaderCase& c = GetParam();
    OpBench b(c.config);
    const Bytes image = firmwareImage(1001, 31);
    const std::string path = b.dir.file("ZEMBO2_V31.hex");
    test::writeFile(path, e2e::intelHex(image));
    // The first 1024 bytes before the run; any change afterwards means the application area was
    // erased or written.
    const Bytes before(b.box().boxFlash().begin(), b.box().boxFlash().begin() + 1024);
    int choices = 0;
    const auto result =
        ops::updateBoxFirmware(b.ctx, b.job, b.identity, [&]() -> std::optional<std::string> {
            ++choices;
            return path;
        });

    EXPECT_EQ(result.step, c.step);
    // The file dialog opens only once the bootloader has started.
    EXPECT_EQ(choices, c.step == Step::BootloaderNotStarted ? 0 : 1);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.restarted, c.restarted);
    EXPECT_EQ(b.ui.boxes(), c.boxes);
    EXPECT_EQ(b.box().firmwareVersion(), c.versionAfter);
    const Bytes after(b.box().boxFlash().begin(), b.box().boxFlash().begin() + 1024);
    EXPECT_EQ(after != before, c.erased);
    EXPECT_FALSE(b.s.box.port.isOpen());
    // A box left untouched must also have received no 247 and no 248 at all.
    if (!c.erased) {
        EXPECT_EQ(occurrences(b.s.sent(), {247}), 0);
        EXPECT_EQ(occurrences(b.s.sent(), {248}), 0);
    }
}

const std::string kNoContact =
    "Serieller Port nicht initialisierbar oder ZEMBO nicht eingeschaltet";

// ProbeAnsweredTheSecondTime drops reply 3, the first 241 after the restart, and still succeeds,
// so that probe is repeated; EraseNeverAnswered drops reply 6 and reply 7, its repeat, leaving an
// erased box.
INSTANTIATE_TEST_SUITE_P(
    Faults, BootloaderTrouble,
    ::testing::Values(
        BootloaderCase{"AlreadyInTheBootloader",
                       withFaults({}, true),
                       Step::Programmed,
                       ops::kPrgDone,
                       true,
                       {},
                       31,
                       true},
        BootloaderCase{"ProbeAnsweredTheSecondTime",
                       withFaults({{sim::FaultKind::DropReply, 3}}),
                       Step::Programmed,
                       ops::kPrgDone,
                       true,
                       {},
                       31,
                       true},
        BootloaderCase{"BoxNeverAnswers",
                       withFaults({{sim::FaultKind::Silent, 0}}),
                       Step::BootloaderNotStarted,
                       ops::kPrgDone,
                       false,
                       {"Bootloader konnte nicht gestartet werden !!!",
                        "ON-Taste waehrend UPDATE gedrueckt halten"},
                       kFactoryVersion,
                       false},
        // Identified, restarted, then nothing from the bootloader.
        BootloaderCase{"BootloaderDoesNotAnswer",
                       withFaults({{sim::FaultKind::SilentAfter, 5}}),
                       Step::BootloaderNotStarted,
                       ops::kPrgDone,
                       false,
                       {"Bootloader konnte nicht gestartet werden !!!",
                        "ON-Taste waehrend UPDATE gedrueckt halten"},
                       kFactoryVersion,
                       false},
        // No page size: the box keeps its firmware instead of being erased.
        BootloaderCase{"NoPageSize",
                       withFaults({{sim::FaultKind::DropReply, kReplyToPageSize}}),
                       Step::Programmed,
                       ops::kPrgNoContact,
                       true,
                       {kNoContact},
                       kFactoryVersion,
                       false},
        BootloaderCase{"EraseAnsweredTheSecondTime",
                       withFaults({{sim::FaultKind::DropReply, kFirstEraseReply}}),
                       Step::Programmed,
                       ops::kPrgDone,
                       true,
                       {},
                       31,
                       true},
        // Erased but never acknowledged: the box has nothing left to start.
        BootloaderCase{"EraseNeverAnswered",
                       withFaults({{sim::FaultKind::DropReply, kFirstEraseReply},
                                   {sim::FaultKind::DropReply, kFirstEraseReply + 1}}),
                       Step::Programmed,
                       ops::kPrgEraseFailed,
                       false,
                       {"Fehler bei Speicher löschen", "ZEMBO konnte nicht gestartet werden !!!"},
                       kFactoryVersion,
                       true}),
    [](const auto& test) { return test.param.name; });

// A page size of 0 would have the loop send empty pages at address 0 for as
// long as the box acknowledges them.
TEST(PageSizeGuard, NoPageSizeEndsTheRunBeforeTheErase) {
    // Replies: 241, then 242's, which is lost.
    OpBench b(withFaults({{sim::FaultKind::DropReply, 2}}, true));
    // Two bytes far apart give the image an end address of 1500.
    b.job.image.writeByte(0, 0x0C);
    b.job.image.writeByte(1500, 0x94);
    ops::FirmwareUpdate update(b.ctx, b.job.image);
    EXPECT_EQ(update.programFirmware(), ops::kPrgNoContact);
    // Only 241 and 242 go out: neither the erase command nor any page follows the lost page size.
    EXPECT_EQ(b.s.sent(), (Bytes{241, 242}));
}

// The box stops answering after the first page: the run stops at the first
// page without an acknowledgement, the box is still told to start, and the
// command ends a few seconds after the box's last byte.
TEST(SilentBox, MidUpdateEndsWithTheProgrammingError) {
    // Replies: 164, four parameters, 10, 10, the page size, the erase ACK
    // and the first page's ACK.
    OpBench b(withFaults({{sim::FaultKind::SilentAfter, 10}}));
    const std::string path = b.dir.file("ZEMBO3_V31.hex");
    test::writeFile(path, e2e::intelHex(firmwareImage(1001, 31)));
    const auto result =
        ops::updateBoxFirmware(b.ctx, b.job, b.identity, [&]() { return std::optional{path}; });

    EXPECT_EQ(result.status, ops::kPrgProgramFailed);
    EXPECT_EQ(b.ui.boxes(), std::vector<std::string>{"Fehler bei der Programmierung des ZEMBO"});
    const auto statuses = b.ui.statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Update  Error !!!"), statuses.end());
    // Two 248s: the acknowledged first page and the unanswered second one.
    EXPECT_EQ(occurrences(b.s.sent(), {248}), 2) << "no page after the unanswered one";
    EXPECT_FALSE(b.s.box.port.isOpen());
    // The start command's own five seconds plus the link's time-outs.
    EXPECT_LT(b.s.now() - b.lastReplyAt(), sim::millis(8000));
}

// ---- texts ----

struct ResultTextCase {
    // R is the result code passed to updateStatusText.
    int32_t R;
    std::string german, english;
};

class ResultText : public ::testing::TestWithParam<ResultTextCase> {};

TEST_P(ResultText, InTheUsersLanguage) {
    const auto& c = GetParam();
    // Codes 0 and 4 give an empty text in both languages; codes 1 to 3 give the error messages.
    EXPECT_EQ(ops::updateStatusText(Language::German, c.R), c.german);
    EXPECT_EQ(ops::updateStatusText(Language::English, c.R), c.english);
    // languageFromNumber(0) must yield a language whose texts come out in German.
    EXPECT_EQ(ops::updateStatusText(languageFromNumber(0), c.R), c.german)
        << "anything but English is German";
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ResultText,
    ::testing::Values(ResultTextCase{0, "", ""},
                      ResultTextCase{1, kNoContact, "no contact to Zembo. Turn on Zembo"},
                      ResultTextCase{2, "Fehler bei Speicher löschen", "Error during erase memory"},
                      ResultTextCase{3, "Fehler bei der Programmierung des ZEMBO",
                                     "Error during programming Zembo"},
                      ResultTextCase{4, "", ""}));

}  // namespace
}  // namespace zembo::testing
