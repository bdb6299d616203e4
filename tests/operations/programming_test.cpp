// The programming run against the virtual box: what ends up in the target,
// what goes over the wire at the edges of the page family, the second
// attempt, cancel, verify, reload and the texts the user sees.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/processors.h"
#include "core/shortened_path.h"
#include "operations/programming.h"
#include "operations/programming_texts.h"
#include "tests/e2e/images.h"
#include "tests/operations/target_rig.h"

namespace zembo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Kind = RecordingUserPort::Event::Kind;
using ops::ProgramOptions;
using ops::ProgramResult;
using ops::StatusLook;

// Builds a box configuration for one processor; the fault list is moved in and defaults to empty,
// which gives a box that answers every request.
sim::BoxConfig boxWith(int32_t processor, std::vector<sim::Fault> faults = {}) {
    sim::BoxConfig c;
    c.processor = processor;
    c.faults = std::move(faults);
    return c;
}

// Expected wire tokens for writing the fuses: a fixed token run carrying `fl`, then `fh`, then a
// further run with `fe` only when `hasExtendedFuse` holds for the processor. The `fe` argument is
// ignored for processors without an extended fuse, so callers can pass the same three values for
// any page-family chip.
Tokens fuses(int32_t processor, int fl, int fh, int fe) {
    Tokens t = tokens({244, 172, 241, 160, 240, 0, 246, fl, 241, 168, 246, fh});
    if (hasExtendedFuse(processor)) {
        t += tokens({241, 164, 246, fe});
    }
    return t;
}

// Expected tokens for entering programming mode, taken by running `INITPROGMODE` through
// `reference` on the same configuration rather than written out by hand. The identity it fills is
// thrown away. Callers pass a fault-free configuration so the reference is not disturbed by faults
// the test injects.
Tokens initProgMode(const sim::BoxConfig& config) {
    return reference(config, [](BoxProtocol& p) {
        BoxIdentity identity;
        p.INITPROGMODE(identity);
    });
}

// A page-family pass over `image` from `from` through the load at `last`:
// the start address, the 8-byte loads, a page write after each load that
// fills a page of `pageBytes` and after the last load.
Tokens pagePass(const Bytes& image, std::size_t from, std::size_t last, std::size_t pageBytes) {
    // Worked example: `from` 0, `last` 96, `pageBytes` 64 gives loads at 0, 8, …, 96. It gives a
    // page write after the load at 56, because 56 + 8 = 64, and another after the load at 96,
    // because 96 is `last`. That makes two page writes in all.
    Tokens t = setAddress(static_cast<uint32_t>(from));
    for (std::size_t a = from; a <= last; a += 8) {
        t += load(image, a);
        // The two conditions can both hold on the same load; the `||` still emits one page write,
        // not two.
        if ((a + 8) % pageBytes == 0 || a == last) {
            t += tokens({216});
        }
    }
    return t;
}

// The looks of the status texts, in order.
std::vector<std::pair<std::string, StatusLook>> statusLooks(const RecordingUserPort& ui) {
    // Only `Status` events are kept, each paired with its look, so tests can check the colour of
    // the last few texts without the other UI events in between.
    std::vector<std::pair<std::string, StatusLook>> out;
    for (const auto& e : ui.events) {
        if (e.kind == Kind::Status) {
            out.emplace_back(e.text, e.look);
        }
    }
    return out;
}

// ---- each family, whole command ----

struct FamilyCase {
    // Test name used in the generated parameter suffix; it must be a valid test-name fragment.
    const char* name;
    int32_t processor;
    // Whether the command is expected to write the fuses. The byte family writes none, so its
    // target must keep fuse values other than the written ones.
    bool fusesWritten;
    // Expected lock byte on the target after a run that ends with lock bits set.
    uint8_t lockAfter;
};

class Families : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(Families, TargetHoldsImageFusesAndLockAfterTheCommand) {
    const FamilyCase& c = GetParam();
    Rig r(boxWith(c.processor));
    // 1500 bytes span several 64-byte pages and end mid-page, so the page-write rule for a partial
    // last page is exercised.
    const Bytes image = makeImage(1500, 7);
    r.useFile(image);
    ProgramOptions options;
    options.verify = true;

    const auto run = ops::programCommand(r.ctx, r.job, r.identity, r.settings, options);
    // `settle` is called before the target is inspected, so the checks below see the target once
    // the run is over.
    r.settle();

    EXPECT_TRUE(run.shown);
    EXPECT_EQ(run.result, ProgramResult::Success);
    const auto& flash = r.target().flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    // Every flash byte past the image must read 0xFF, so the erase has cleared the rest and no
    // extra data was written.
    EXPECT_TRUE(std::all_of(flash.begin() + static_cast<long>(image.size()), flash.end(),
                            [](uint8_t b) { return b == 0xFF; }));
    if (c.fusesWritten) {
        EXPECT_EQ(r.target().fuseLow, 0xE2);
        EXPECT_EQ(r.target().fuseHigh, 0xDA);
        // The extended fuse is compared with 0xFD only where the processor has one; otherwise the
        // untouched 0xFF is expected.
        EXPECT_EQ(r.target().fuseExt, hasExtendedFuse(c.processor) ? 0xFD : 0xFF);
    } else {
        EXPECT_EQ(r.target().fuseLow, 0x62);
        EXPECT_EQ(r.target().fuseHigh, 0xD9);
    }
    EXPECT_EQ(r.target().lock, c.lockAfter);
    // The erase must happen exactly once, even though the run also reloads, verifies and locks.
    EXPECT_EQ(r.target().eraseCount, 1u);
    EXPECT_FALSE(r.box.model.targetInProgrammingMode()) << "reset released";
    // German is the bench's default language, so the texts are the German ones. The three leading
    // empty statuses come before the reload text; their order is fixed.
    EXPECT_THAT(
        r.ui.statuses(),
        ElementsAre("", "", "", "Datei wird neu geladen ....", "", "Prozessor löschen !!!",
                    "Programmieren läuft ....", "Daten prüfen ....", "Lock - Bits gesetzt !!!",
                    "Reset freigeben !!!", "Programmieren ohne Fehler beendet !!!"));
    // The expected history line is a constant, so the rig's clock must give the same moment on
    // every run.
    EXPECT_EQ(r.history(),
              "Prog-Datum/Zeit : 16.12.2026/10:11:12  Datei : " + r.job.fileName + "\r\n");
    // Index 1 of the quick list must now hold this file and processor.
    EXPECT_EQ(r.settings.quickList[1].fileName, r.job.fileName);
    EXPECT_EQ(r.settings.quickList[1].processor, c.processor);
    EXPECT_FALSE(r.link.isOpen());
    EXPECT_TRUE(r.ui.boxes().empty());
}

// The lambda turns each case's `name` into the instance suffix, so failures name the family.
INSTANTIATE_TEST_SUITE_P(Run, Families,
                         ::testing::Values(FamilyCase{"AT90S8515_bytes", kAT90S8515, false, 0xFC},
                                           FamilyCase{"ATmega328_pages", kATmega328, true, 0xFC},
                                           FamilyCase{"ATtiny45_pages", kATtiny45, true, 0xFC}),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- the page family on the wire ----

// Data at 0..99 on 64-byte pages: loads at 0, 8, ..., 96, one page write
// after the load of 56..63 and one after the last load, then the fuses.
TEST(PageFamilyWire, HundredBytesOnSixtyFourBytePages) {
    const auto config = boxWith(kATmega8);
    Rig r(config);
    const Bytes image = makeImage(100, 3);
    r.putImage(image);
    r.link.open(1, 115200);
    // Clearing the wire after opening the link keeps the open out of the comparison, so `expected`
    // starts with entering programming mode.
    r.wire.clear();

    EXPECT_TRUE(ops::programMega(r.ctx, r.job, r.identity));

    Tokens expected = initProgMode(config);
    // 100 bytes end at 99, so the last 8-byte load starts at 96.
    expected += pagePass(image, 0, 96, 64);
    expected += fuses(kATmega8, 0xE2, 0xDA, 0xFD);
    EXPECT_EQ(r.wire, expected);
    r.settle();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), r.target().flash().begin()));
}

// Lowest data byte at 0x234 on an ATmega: the pass starts at 0x200, writes
// a page whenever the next address starts one and the partial page last.
TEST(PageFamilyWire, ImageAt0x234StartsAt0x200) {
    const auto config = boxWith(kATmega328);
    Rig r(config);
    // The length is 0x2F1 − 0x234 = 0xBD, so the data covers 0x234 through 0x2F0 and its last byte
    // falls in the load that starts at 0x2F0.
    const Bytes data = makeImage(0x2F1 - 0x234, 11);
    r.putImage(data, 0x234);
    // `whole` is the data padded with 0xFF on both sides: 0x200..0x233 before it and 0x2F1..0x2F7
    // after it. That matches what the 8-byte loads from 0x200 to 0x2F7 must carry.
    Bytes whole(0x2F8, 0xFF);
    std::copy(data.begin(), data.end(), whole.begin() + 0x234);
    r.link.open(1, 115200);
    r.wire.clear();

    EXPECT_TRUE(ops::programMega(r.ctx, r.job, r.identity));

    Tokens expected = initProgMode(config);
    // The start 0x234 rounded down to a 64-byte page is 0x200. With 64-byte pages, page writes
    // follow the loads at 0x238, 0x278 and 0x2B8, whose ends reach a page boundary, and the last
    // load at 0x2F0.
    expected += pagePass(whole, 0x200, 0x2F0, 64);
    expected += fuses(kATmega328, 0xE2, 0xDA, 0xFD);
    EXPECT_EQ(r.wire, expected);
    r.settle();
    // Only the range from 0x200 is compared, because the bytes below it were never part of the
    // pass.
    EXPECT_TRUE(std::equal(whole.begin() + 0x200, whole.end(), r.target().flash().begin() + 0x200));
}

// A wrong checksum to the third load ends the first attempt; the link is
// closed and opened again, programming mode entered again and the whole
// range written from the start.
TEST(PageFamilyWire, FailedChecksumGivesASecondAttemptOnAReopenedLink) {
    // `BadChecksum` with 3 spoils the reply to the third load, so the first attempt stops after
    // the loads at 0, 8 and 16.
    const auto config = boxWith(kATmega8, {{sim::FaultKind::BadChecksum, 3}});
    Rig r(config);
    const Bytes image = makeImage(100, 5);
    r.putImage(image);
    r.link.open(1, 115200);
    r.wire.clear();

    EXPECT_TRUE(ops::programMega(r.ctx, r.job, r.identity));

    // The reference is built without the fault, so the expected programming-mode tokens are those
    // of a healthy box.
    Tokens expected = initProgMode(boxWith(kATmega8));
    expected += setAddress(0);
    expected += load(image, 0);
    expected += load(image, 8);
    expected += load(image, 16);
    // Two closes and one connect mark the reopened link between the attempts; the second attempt
    // restarts at address 0, not at the failed load.
    expected += Tokens{"close", "close", "connect"};
    expected += initProgMode(boxWith(kATmega8));
    expected += pagePass(image, 0, 96, 64);
    expected += fuses(kATmega8, 0xE2, 0xDA, 0xFD);
    EXPECT_EQ(r.wire, expected);
    r.settle();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), r.target().flash().begin()));
}

// The byte family retries the same way after a wrong echo.
TEST(ByteFamily, WrongEchoGivesASecondAttemptAndNoFuses) {
    // `DropReply` with 20 loses the 20th reply, which ends the first attempt on a wrong echo.
    Rig r(boxWith(kAT90S8515, {{sim::FaultKind::DropReply, 20}}));
    const Bytes image = makeImage(64, 9);
    r.putImage(image);
    r.link.open(1, 115200);
    r.wire.clear();

    EXPECT_TRUE(ops::programClassic(r.ctx, r.job, r.identity));

    EXPECT_NE(std::find(r.wire.begin(), r.wire.end(), "close"), r.wire.end());
    // Exactly one `connect` on the wire: the link is opened again once for the second attempt and
    // no more.
    EXPECT_EQ(std::count(r.wire.begin(), r.wire.end(), "connect"), 1);
    // 244 is the first token of every sequence built by `fuses`, so its absence shows the byte
    // family sent no fuse writes at all.
    EXPECT_EQ(std::count(r.wire.begin(), r.wire.end(), "244"), 0) << "no fuses";
    r.settle();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), r.target().flash().begin()));
}

// Cancel in the first attempt: the pass stops at the next progress point,
// no second attempt, the fuses are still written, the error text in red.
TEST(Cancel, DuringTheFirstAttemptStopsWithoutRetryButWritesFuses) {
    Rig r(boxWith(kATmega328));
    // 4000 bytes reach well past 0x400, so the cancel at that position lands mid-pass.
    const Bytes image = makeImage(4000, 2);
    r.useFile(image);
    // The hook runs on each UI pump. It asks for cancel only once the programming status is
    // showing and progress has reached 0x400.
    r.ui.onPump = [](RecordingUserPort& ui) {
        if (ui.lastStatus == "Programmieren läuft ...." && ui.mainPosition >= 0x400) {
            ui.cancel = true;
        }
    };

    EXPECT_EQ(ops::programTarget(r.ctx, r.job, r.identity, r.settings), ProgramResult::Failed);
    r.settle();

    EXPECT_EQ(std::count(r.wire.begin(), r.wire.end(), "connect"), 1) << "no reopened link";
    EXPECT_EQ(r.target().fuseLow, 0xE2);
    EXPECT_EQ(r.target().fuseHigh, 0xDA);
    EXPECT_EQ(r.target().fuseExt, 0xFD);
    // 0xFF means no lock byte was written, unlike the 0xFC a finished run leaves.
    EXPECT_EQ(r.target().lock, 0xFF);
    // The load at 0x3F8 ends at the page boundary 0x400, so its page is written before the cancel
    // is seen. The byte at 0x400 must stay erased.
    EXPECT_EQ(r.target().flash()[0x3F8], image[0x3F8]);
    EXPECT_EQ(r.target().flash()[0x400], 0xFF) << "nothing loaded after the cancel";
    EXPECT_EQ(r.ui.lastStatus, "Fehler beim Programmieren / Progr. abgebrochen !!!");
    EXPECT_EQ(r.ui.lastLook, StatusLook::RedText);
    // An empty history shows that a cancelled run records nothing.
    EXPECT_EQ(r.history(), "");
}

// The cancel button is offered exactly around the programming pass.
TEST(Cancel, ButtonShownOnlyDuringThePass) {
    Rig r(boxWith(kATmega328));
    r.useFile(makeImage(300, 4));
    ProgramOptions options;
    options.verify = true;
    ops::programTarget(r.ctx, r.job, r.identity, r.settings, options);
    std::vector<std::string> seen;
    // Cancel availability, status and busy events are merged in their recorded order, so the test
    // checks when the button appears relative to the texts.
    for (const auto& e : r.ui.events) {
        if (e.kind == Kind::CancelAvailable) {
            seen.push_back(e.a ? "shown" : "hidden");
        } else if (e.kind == Kind::Status) {
            seen.push_back(e.text);
        } else if (e.kind == Kind::Busy) {
            seen.push_back(e.a ? "busy" : "idle");
        }
    }
    // The button must be shown after "Programmieren läuft" and hidden before "Daten prüfen", so
    // verify, lock and release cannot be cancelled.
    EXPECT_THAT(seen,
                ElementsAre("busy", "", "Datei wird neu geladen ....", "", "Prozessor löschen !!!",
                            "Programmieren läuft ....", "shown", "hidden", "Daten prüfen ....",
                            "Lock - Bits gesetzt !!!", "Reset freigeben !!!",
                            "Programmieren ohne Fehler beendet !!!", "idle"));
}

// ---- verify ----

TEST(Verify, ChangedTargetByteFailsWithoutLockOrRelease) {
    Rig r(boxWith(kATmega328));
    const Bytes image = makeImage(2000, 8);
    r.useFile(image);
    // Once the verify status shows, the target is settled and the byte at 1500 is flipped. Verify
    // then reads a flash that differs from the file at exactly one address.
    r.ui.onPump = [&r, &image](RecordingUserPort& ui) {
        if (ui.lastStatus == "Daten prüfen ....") {
            r.settle();
            r.target().flash()[1500] = static_cast<uint8_t>(image[1500] ^ 0x01);
        }
    };
    ProgramOptions options;
    options.verify = true;

    EXPECT_EQ(ops::programTarget(r.ctx, r.job, r.identity, r.settings, options),
              ProgramResult::Failed);
    r.settle();
    EXPECT_EQ(r.target().lock, 0xFF);
    // A failed verify must skip both the lock bits and the reset release, so the target stays in
    // programming mode.
    EXPECT_TRUE(r.box.model.targetInProgrammingMode()) << "reset not released";
    EXPECT_EQ(r.ui.lastStatus, "Fehler beim Programmieren / Progr. abgebrochen !!!");
    EXPECT_EQ(r.ui.lastLook, StatusLook::RedText);
    EXPECT_EQ(r.history(), "");
}

// The target stops answering once programmed: the verify cannot enter
// programming mode.
TEST(Verify, TargetSilentBeforeVerifyShowsTheVerifyError) {
    // How many reply bytes the box sends up to the verify, from a run that
    // stops there.
    int64_t repliesBeforeVerify = 0;
    const Bytes image = makeImage(600, 12);
    {
        // The dry run stops before verify, with no lock and no release, so it counts only the
        // replies the box sends up to the verify.
        Rig dry(boxWith(kATmega328));
        dry.useFile(image);
        ProgramOptions upToVerify;
        upToVerify.setLock = false;
        upToVerify.releaseReset = false;
        ASSERT_EQ(ops::programTarget(dry.ctx, dry.job, dry.identity, dry.settings, upToVerify),
                  ProgramResult::Success);
        repliesBeforeVerify = static_cast<int64_t>(dry.box.port.receivedBytes().size());
    }
    // `SilentAfter` with that count makes the box fall silent exactly where the verify would
    // begin, after a programming pass that got every reply.
    Rig r(boxWith(kATmega328, {{sim::FaultKind::SilentAfter, repliesBeforeVerify}}));
    r.useFile(image);
    ProgramOptions options;
    options.verify = true;

    EXPECT_EQ(ops::programTarget(r.ctx, r.job, r.identity, r.settings, options),
              ProgramResult::Failed);

    const auto looks = statusLooks(r.ui);
    ASSERT_GE(looks.size(), 2u);
    // The second-to-last status must be the verify error and the last the general failure text,
    // both in red text.
    EXPECT_EQ(looks[looks.size() - 2],
              std::make_pair(std::string("Fehler beim Prüfen !!!"), StatusLook::RedText));
    EXPECT_EQ(looks.back(),
              std::make_pair(std::string(germanText(Msg::ProgFailed)), StatusLook::RedText));
    r.settle();
    EXPECT_EQ(r.target().lock, 0xFF);
    EXPECT_FALSE(r.link.isOpen());
}

// ---- reload ----

TEST(Reload, ErrorShowsTheLoaderTextOnRedAndErasesNothing) {
    Rig r(boxWith(kATmega328));
    r.putImage(makeImage(500, 1));
    // The job names a file that does not exist in the rig's folder, so the reload before erasing
    // must fail.
    r.job.fileName = (r.folder.path() / "gone.hex").string();
    r.job.fileType = kIntelHex;
    // A marker byte shows that the flash was neither erased nor written.
    r.target().flash()[0] = 0x12;

    EXPECT_EQ(ops::programTarget(r.ctx, r.job, r.identity, r.settings), ProgramResult::ReloadError);
    r.settle();

    EXPECT_EQ(r.ui.lastStatus, "Error :  File not found  : " + r.job.fileName);
    EXPECT_EQ(r.ui.lastLook, StatusLook::RedBackground);
    EXPECT_EQ(r.target().eraseCount, 0u);
    EXPECT_EQ(r.target().flash()[0], 0x12);
    EXPECT_EQ(std::count(r.wire.begin(), r.wire.end(), "210"), 0) << "no erase sent";
    // The last UI event must clear busy (`a` equal to 0), even on this early exit.
    EXPECT_EQ(r.ui.events.back().kind, Kind::Busy);
    EXPECT_EQ(r.ui.events.back().a, 0);
}

TEST(Reload, FileWithoutProcessorKeepsTheJobsProcessorAndFuses) {
    Rig r(boxWith(kATmega328));
    const Bytes image = makeImage(700, 6);
    r.useFile(image);
    // The in-memory image is replaced with 50 zero bytes. The file's bytes on the target then
    // prove the run reloaded from disk.
    r.putImage(Bytes(50, 0x00));  // the image in memory differs from the file

    EXPECT_EQ(ops::programTarget(r.ctx, r.job, r.identity, r.settings), ProgramResult::Success);
    r.settle();

    EXPECT_EQ(r.job.processor, kATmega328);
    EXPECT_EQ(r.job.fuseLow, 0xE2);
    EXPECT_EQ(r.target().fuseLow, 0xE2);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), r.target().flash().begin()))
        << "the file's bytes were programmed";
    // Exactly one `JobChanged` event: the reload updates the job once.
    EXPECT_EQ(std::count_if(r.ui.events.begin(), r.ui.events.end(),
                            [](const auto& e) { return e.kind == Kind::JobChanged; }),
              1);
}

// A file changed on disk since it was opened, whose signature block now
// names a processor the catalogue does not know: the run stops after the
// reload with the code on red, before anything is erased.
TEST(Reload, FileNamingAnUnknownProcessorErasesNothing) {
    Rig r(boxWith(kATmega328));
    Bytes image = makeImage(700, 6);
    // The block names processor 35, which the catalogue must not know. Only the file on disk has
    // it, while the in-memory image set below has none.
    e2e::putSignatureBlock(image, 0x100, 3, 35, 2, "Lamp");
    r.useFile(image);
    r.putImage(makeImage(700, 6));  // as it was opened: no block
    r.target().flash()[0] = 0x12;

    EXPECT_EQ(ops::programTarget(r.ctx, r.job, r.identity, r.settings),
              ProgramResult::UnknownProcessor);
    r.settle();

    // The job takes the processor number from the reloaded file, even though the run then refuses
    // it.
    EXPECT_EQ(r.job.processor, 35);
    EXPECT_EQ(r.ui.lastStatus, "Prozessor-Typ 35 unbekannt --> nichts ausgefuehrt !!!");
    EXPECT_EQ(r.ui.lastLook, StatusLook::RedBackground);
    EXPECT_EQ(r.target().eraseCount, 0u);
    EXPECT_EQ(r.target().flash()[0], 0x12);
    EXPECT_EQ(std::count(r.wire.begin(), r.wire.end(), "210"), 0) << "no erase sent";
    EXPECT_EQ(r.history(), "");
    EXPECT_FALSE(r.link.isOpen());
}

// ---- refusals ----

TEST(Refusals, FrameAndRunNameWhatIsMissing) {
    // Each case pairs a configuration and image size with whether the frame was shown and which
    // message boxes appear.
    struct Case {
        const char* name;
        sim::BoxConfig config;
        std::size_t imageBytes;
        bool shown;
        std::vector<std::string> boxes;
    };
    sim::BoxConfig silent;
    silent.faults = {{sim::FaultKind::Silent, 0}};
    sim::BoxConfig noTarget;
    noTarget.targetPresent = false;
    // A 5-byte image must count as no data. A silent box is refused before the frame shows; a
    // missing target is found after the frame has been shown.
    const std::vector<Case> cases = {
        {"image without data", {}, 5, false, {"Keine Daten im Puffer --> Daten laden."}},
        {"box silent",
         silent,
         500,
         false,
         {"Keine Verbindung zum Programmer --> COM-Port pruefen"}},
        {"no target", noTarget, 500, true, {"Keine Verbindung um AVR-Prozessor"}},
    };
    for (const auto& c : cases) {
        Rig r(c.config);
        r.useFile(makeImage(c.imageBytes, 1));
        const auto run = ops::programCommand(r.ctx, r.job, r.identity, r.settings);
        EXPECT_EQ(run.shown, c.shown) << c.name;
        EXPECT_EQ(r.ui.boxes(), c.boxes) << c.name;
        // None of the refusals may erase the target or leave the link open.
        EXPECT_EQ(r.target().eraseCount, 0u) << c.name;
        EXPECT_FALSE(r.link.isOpen()) << c.name;
    }
}

TEST(Refusals, NoDataSendsNothing) {
    Rig r(boxWith(kATmega328));
    // A buffer of only nine zero bytes must count as no data: the frame returns false, its
    // callback never runs and nothing reaches the wire.
    r.putImage(Bytes(9, 0));
    bool shown = false;
    EXPECT_FALSE(ops::programmingFrame(r.ctx, r.job, r.identity, [&] { shown = true; }));
    EXPECT_FALSE(shown);
    EXPECT_TRUE(r.wire.empty());
}

// ---- a box that goes silent in the middle ----

TEST(SilentBox, MidRunEndsWithinSecondsWithTheErrorAndTheLinkClosed) {
    // A 100000-byte image with the box silent after 60 replies: each remaining wait must end
    // quickly, not once per load.
    Rig r(boxWith(kATmega128, {{sim::FaultKind::SilentAfter, 60}}));
    r.useFile(makeImage(100000, 3));
    const sim::Micros start = r.now();

    EXPECT_EQ(ops::programTarget(r.ctx, r.job, r.identity, r.settings), ProgramResult::Failed);

    // The whole failed run must take less than 5 seconds of virtual time.
    EXPECT_LT(r.now() - start, sim::millis(5000));
    EXPECT_EQ(r.ui.lastStatus, germanText(Msg::ProgFailed));
    EXPECT_EQ(r.ui.lastLook, StatusLook::RedText);
    EXPECT_FALSE(r.link.isOpen());
    EXPECT_FALSE(r.box.port.isOpen());
}

// Long waits on a silent box keep the user's window alive.
TEST(SilentBox, WaitsPumpTheUser) {
    Rig r(boxWith(kATmega328, {{sim::FaultKind::SilentAfter, 60}}));
    r.useFile(makeImage(3000, 3));
    // Pumps start from zero here, so the first check asks only that at least one pump happened.
    long pumpsAtStart = 0;
    sim::Micros longestGap = 0;
    // `last` starts at the command's start time, so the first gap is measured from there, not from
    // the first pump.
    sim::Micros last = r.now();
    r.ui.onPump = [&](RecordingUserPort&) {
        longestGap = std::max(longestGap, r.now() - last);
        last = r.now();
    };
    ops::programTarget(r.ctx, r.job, r.identity, r.settings);
    EXPECT_GT(r.ui.pumps, pumpsAtStart);
    // No two pumps may be more than 100 ms of virtual time apart while the box is silent.
    EXPECT_LE(longestGap, sim::millis(100));
    // The pump hook installed for the command must be removed when it returns.
    EXPECT_TRUE(r.link.pump() == nullptr) << "hook removed after the command";
}

// ---- every way out of the run ----

// Whichever way the run ends, early or late, it leaves the link closed and
// the cursor normal, and turns the cursor off only after turning it on.
TEST(EveryEnd, LeavesTheLinkClosedAndTheCursorNormal) {
    struct Case {
        const char* name;
        sim::BoxConfig config;
        // Prepares the job; the rig's file is a good one of 600 bytes.
        void (*prepare)(Rig&);
        ProgramResult result;
    };
    auto silent = boxWith(kATmega328, {{sim::FaultKind::Silent, 0}});
    auto noTarget = boxWith(kATmega328);
    noTarget.targetPresent = false;
    // The cases cover each exit: refusal before the frame, reload failure, unknown processor,
    // failure mid-run and success. Each `prepare` changes the good 600-byte file just before the
    // run.
    const Case cases[] = {
        {"box silent", silent, [](Rig&) {}, ProgramResult::NoProgrammer},
        {"no target", noTarget, [](Rig&) {}, ProgramResult::NoTarget},
        {"reload error", boxWith(kATmega328),
         [](Rig& r) { std::filesystem::remove(r.job.fileName); }, ProgramResult::ReloadError},
        {"unknown processor after the reload", boxWith(kATmega328),
         [](Rig& r) {
             Bytes image = makeImage(600, 4);
             e2e::putSignatureBlock(image, 0x100, 3, 35, 2, "Lamp");
             // `useFile` replaces the good file with one whose signature block names processor 35.
             r.useFile(image);
         },
         ProgramResult::UnknownProcessor},
        {"box silent mid-run", boxWith(kATmega328, {{sim::FaultKind::SilentAfter, 60}}),
         [](Rig&) {}, ProgramResult::Failed},
        {"success", boxWith(kATmega328), [](Rig&) {}, ProgramResult::Success},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(c.config);
        r.useFile(makeImage(600, 4));
        c.prepare(r);

        EXPECT_EQ(ops::programTarget(r.ctx, r.job, r.identity, r.settings), c.result);
        r.settle();

        EXPECT_FALSE(r.link.isOpen());
        EXPECT_FALSE(r.box.port.isOpen());
        // The wire is never empty, even for a silent box; the last token must be the close.
        ASSERT_FALSE(r.wire.empty());
        EXPECT_EQ(r.wire.back(), "close");
        // Busy must go on exactly once and off exactly once, in that order, whichever way the run
        // ends.
        EXPECT_THAT(r.ui.values(Kind::Busy), ElementsAre(1, 0));
    }
}

// ---- reset pulse and stop ----

TEST(ResetButtons, PulseReleasesAndStopHoldsTheTarget) {
    struct Case {
        const char* name;
        // Each button is a function taking the context and identity and returning whether the box
        // answered.
        bool (*click)(ops::OpContext&, BoxIdentity&);
        int lastByte;
        const char* text;
        bool heldAfter;
    };
    // The two buttons differ only in their last byte, their status text and whether the target
    // stays held after the link closes.
    const Case cases[] = {
        {"pulse", ops::pulseReset, 209, "AVR --> Reset Puls !!!", false},
        {"stop", ops::holdInReset, 208, "AVR --> gestoppt !!!", true},
    };
    for (const auto& c : cases) {
        const auto config = boxWith(kATmega328);
        Rig r(config);
        EXPECT_TRUE(c.click(r.ctx, r.identity)) << c.name;
        // Each click opens its own link, closing any earlier one first, enters programming mode,
        // sends its byte and closes.
        Tokens expected{"close", "connect"};
        expected += initProgMode(config);
        expected += tokens({c.lastByte});
        expected.push_back("close");
        EXPECT_EQ(r.wire, expected) << c.name;
        EXPECT_THAT(r.ui.statuses(), ElementsAre(c.text)) << c.name;
        r.settle();
        EXPECT_EQ(r.box.model.targetInProgrammingMode(), c.heldAfter) << c.name;
    }
    sim::BoxConfig noTarget;
    noTarget.targetPresent = false;
    // With no target, `pulseReset` must fail and leave the UI with no events at all, not even a
    // status.
    Rig r(noTarget);
    EXPECT_FALSE(ops::pulseReset(r.ctx, r.identity));
    EXPECT_TRUE(r.ui.events.empty()) << "nothing shown without a target";
}

// ---- texts ----

TEST(Texts, EnglishRunUsesTheTable) {
    Rig r(boxWith(kATtiny45));
    // The language is switched on the rig's settings before the run, so every status comes from
    // the English table.
    r.settings.language = Language::English;
    r.useFile(makeImage(300, 4));
    ProgramOptions options;
    options.verify = true;
    EXPECT_EQ(ops::programTarget(r.ctx, r.job, r.identity, r.settings, options),
              ProgramResult::Success);
    // This list is two texts shorter than the German one in the `Families` test, because the
    // command frame's leading statuses are not part of `programTarget`.
    EXPECT_THAT(r.ui.statuses(),
                ElementsAre("", "Reload file ...", "", "Erase processor !!!",
                            "Program is running ...", "Compare data ...", "Set lock - bits",
                            "Reset off !!!", "Programming finished with no errors !!!"));
}

TEST(Texts, WindowTranslation) {
    const std::pair<Language, const char*> languages[] = {{Language::German, "de"},
                                                          {Language::English, "en"}};
    struct Case {
        const char* german;
        const char* english;
    };
    // German returns the given text unchanged. English looks it up in the `ProgAvr` table and
    // gives "Text missing" for any text not there, including the empty one.
    const Case cases[] = {
        {"Fehler beim Prüfen !!!", "Test error !!!"},
        {"Keine Verbindung um AVR-Prozessor", "Connection to AVR not ready"},
        {"Datei erfolgreich geladen", "Read file successful"},
        {"Programmieren läuft ...", "Text missing"},  // three dots: not in the table
        {"", "Text missing"},
    };
    for (const auto& c : cases) {
        for (const auto& [language, name] : languages) {
            EXPECT_EQ(fitName(language, TextTable::ProgAvr, c.german),
                      language == Language::English ? c.english : c.german)
                << c.german << " " << name;
        }
    }
    // Language number 0 must give a language that returns the text unchanged, as German does
    // above.
    EXPECT_EQ(fitName(languageFromNumber(0), TextTable::ProgAvr, "xyz"), "xyz");
}

TEST(ShowAvrData, LabelsOfTheJob) {
    Job job;
    job.processor = kATmega328;
    // This path is long enough to be shortened; the short name further down is left as it is.
    job.fileName = "/home/technician/firmware/dimmer_4ch_v2.hex";
    job.image.writeByte(1234, 1);
    // When the file's signature names the job's processor, the name gets the "(FileInfo)" suffix.
    job.image.signatureProcessor = kATmega328;
    job.image.dataInfo = "info";
    const auto d = ops::avrData(job);
    // The cut-out middle is marked with this platform's separator, as the
    // kept ends are.
    EXPECT_EQ(d.fileName, "/home/tech" + pathGapMark() + "firmware/dimmer_4ch_v2.hex");
    EXPECT_EQ(d.processorName, processorName(kATmega328) + "  (FileInfo)");
    // The processor size comes from the catalogue for the ATmega328.
    EXPECT_EQ(d.processorSize, "32768 Bytes");
    EXPECT_EQ(d.dataSize, "1234 Bytes");
    EXPECT_EQ(d.dataInfo, "info");
    // A file signature that names a different processor drops the suffix, leaving only the job's
    // processor name.
    job.image.signatureProcessor = kATmega8;
    job.fileName = "short.hex";
    EXPECT_EQ(ops::avrData(job).processorName, processorName(kATmega328));
    EXPECT_EQ(ops::avrData(job).fileName, "short.hex");
}

}  // namespace
}  // namespace zembo::testing
