// Compare, read-back, erase and lock against the virtual box.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/processors.h"
#include "operations/programming.h"
#include "operations/programming_texts.h"
#include "operations/target_commands.h"
#include "tests/e2e/images.h"
#include "tests/operations/target_rig.h"

namespace zembo::testing {
namespace {

using ::testing::ElementsAre;
using Kind = RecordingUserPort::Event::Kind;
using ops::StatusLook;
using ops::TargetRun;

sim::BoxConfig boxWith(int32_t processor, std::vector<sim::Fault> faults = {}) {
    sim::BoxConfig c;
    c.processor = processor;
    c.faults = std::move(faults);
    return c;
}

Tokens identification(const sim::BoxConfig& config) {
    return reference(config, [](BoxProtocol& p) {
        BoxIdentity identity;
        p.TESTPROGRAMMERREADY(identity);
    });
}

// ---- compare ----

struct CompareCase {
    const char* name;
    std::function<void(sim::AvrTarget&)> change;
    TargetRun result;
    std::string text;
    StatusLook look;
};

TEST(Compare, EqualDifferentAndLockedTargets) {
    const Bytes image = makeImage(3000, 21);
    const std::vector<CompareCase> cases = {
        {"equal", [](sim::AvrTarget&) {}, TargetRun::Ok, "Daten stimmen mit Puffer ueberein !!!",
         StatusLook::Normal},
        {"last byte differs", [](sim::AvrTarget& t) { t.flash()[2999] ^= 0x80; }, TargetRun::Failed,
         "Fehler beim Vergleich !!! (Lock-Bits ?!?!)", StatusLook::RedBackground},
        {"locked target", [](sim::AvrTarget& t) { t.lock = 0xFC; }, TargetRun::Failed,
         "Fehler beim Vergleich !!! (Lock-Bits ?!?!)", StatusLook::RedBackground},
    };
    for (const auto& c : cases) {
        Rig r(boxWith(kATmega328));
        r.putImage(image);
        std::copy(image.begin(), image.end(), r.target().flash().begin());
        c.change(r.target());
        EXPECT_EQ(ops::compareCommand(r.ctx, r.job, r.identity), c.result) << c.name;
        // No "click check": the command has no window to click in.
        EXPECT_THAT(r.ui.statuses(), ElementsAre("", "Test  ....", c.text)) << c.name;
        EXPECT_EQ(r.ui.lastLook, c.look) << c.name;
        EXPECT_FALSE(r.link.isOpen()) << c.name;
    }
}

// After a difference at address 0 nothing more is read; the bar runs on.
TEST(Compare, StopsReadingAtTheFirstDifference) {
    Rig r(boxWith(kATmega328));
    const Bytes image = makeImage(50, 2);
    r.putImage(image);
    r.ui.recordProgress = true;
    EXPECT_EQ(ops::compareCommand(r.ctx, r.job, r.identity),
              TargetRun::Failed);  // target erased: differs at 0
    EXPECT_EQ(std::count(r.wire.begin(), r.wire.end(), "211"), 1);
    // Fifty bytes: step 1, the bar moves by one per byte (after the opening 0).
    std::vector<int32_t> expected{0};
    for (int32_t i = 0; i <= 49; ++i) {
        expected.push_back(i);
    }
    EXPECT_EQ(r.ui.values(Kind::Progress), expected);
}

// A box that stops answering mid-compare: the first missing reply is a
// difference, nothing more is read, and the command ends at once.
TEST(Compare, SilentBoxEndsAtTheFirstMissingReply) {
    Rig r(boxWith(kATmega128, {{sim::FaultKind::SilentAfter, 400}}));
    const Bytes image(131072, 0xFF);
    r.putImage(image);
    const sim::Micros start = r.now();
    EXPECT_EQ(ops::compareCommand(r.ctx, r.job, r.identity), TargetRun::Failed);
    EXPECT_LT(r.now() - start, sim::millis(2000));
    EXPECT_EQ(r.ui.lastLook, StatusLook::RedBackground);
    EXPECT_FALSE(r.link.isOpen());
}

TEST(Compare, EnglishTexts) {
    Rig r(boxWith(kATmega328));
    r.settings.language = Language::English;
    r.putImage(makeImage(100, 2));
    EXPECT_EQ(ops::compareCommand(r.ctx, r.job, r.identity), TargetRun::Failed);
    EXPECT_THAT(r.ui.statuses(),
                ElementsAre("", "Test  ....", "Compare error !!! (Lock-Bits ?!?!)"));
}

TEST(Compare, RefusedWithoutDataOrBox) {
    sim::BoxConfig silent;
    silent.faults = {{sim::FaultKind::Silent, 0}};
    struct Case {
        const char* name;
        sim::BoxConfig config;
        std::size_t bytes;
        const char* box;
    };
    const Case cases[] = {
        {"no data", {}, 10, "Keine Daten im Puffer --> Daten laden."},
        {"no box", silent, 100, "Keine Verbindung zum Programmer --> COM-Port pruefen"},
    };
    for (const auto& c : cases) {
        Rig r(c.config);
        r.putImage(makeImage(c.bytes, 1));
        EXPECT_EQ(ops::compareCommand(r.ctx, r.job, r.identity), TargetRun::NotRun) << c.name;
        EXPECT_THAT(r.ui.boxes(), ElementsAre(c.box)) << c.name;
        EXPECT_FALSE(r.link.isOpen()) << c.name;
    }
}

// ---- read-back ----

TEST(ReadBack, ReplacesTheImageWithTheTargetsMemory) {
    Rig r(boxWith(kATmega8));
    const Bytes flash = makeImage(8192, 31);
    std::copy(flash.begin(), flash.end(), r.target().flash().begin());
    r.putImage(Bytes(20000, 0x11));  // more than the target holds
    r.ui.recordProgress = true;

    EXPECT_EQ(ops::readBackCommand(r.ctx, r.job, r.identity), TargetRun::Ok);

    for (int32_t a = 0; a < 8192; ++a) {
        ASSERT_EQ(r.job.image.byteAt(a), flash[static_cast<std::size_t>(a)]) << a;
    }
    EXPECT_EQ(r.job.image.byteAt(8192), 0xFF);
    EXPECT_EQ(r.job.image.endAddress, 8191);
    EXPECT_EQ(std::count(r.wire.begin(), r.wire.end(), "211"), 8192);
    // Step 81: positions 0..101.
    const auto positions = r.ui.values(Kind::Progress);
    ASSERT_EQ(positions.size(), 102u);
    EXPECT_EQ(positions[1], 1);
    EXPECT_EQ(positions.back(), 101);
    EXPECT_THAT(r.ui.statuses(),
                ElementsAre("", "Einlesen läuft ....", "Alle Daten in Puffer eingelesen !!!"));
    EXPECT_FALSE(r.link.isOpen());
}

// A box that stops answering in a 128 KiB read-back: stopped after a few
// missing replies in a row instead of 128K time-outs, with the failure in
// red and the link closed.
TEST(ReadBack, SilentBoxEndsWithinSeconds) {
    Rig r(boxWith(kATmega128, {{sim::FaultKind::SilentAfter, 300}}));
    const sim::Micros start = r.now();
    EXPECT_EQ(ops::readBackCommand(r.ctx, r.job, r.identity), TargetRun::Failed);
    EXPECT_LT(r.now() - start, sim::millis(5000));
    EXPECT_EQ(r.ui.lastStatus, "Keine Verbindung zum Programmer --> COM-Port pruefen");
    EXPECT_EQ(r.ui.lastLook, StatusLook::RedText);
    EXPECT_FALSE(r.link.isOpen());
    EXPECT_FALSE(r.box.port.isOpen());
}

// One lost reply is not a gone box: the address keeps its cleared value and
// the read-back goes on.
TEST(ReadBack, SingleLostReplyLeavesTheClearedValue) {
    Rig r(boxWith(kATmega8, {{sim::FaultKind::DropReply, 20}}));
    std::fill(r.target().flash().begin(), r.target().flash().end(), 0x00);
    EXPECT_EQ(ops::readBackCommand(r.ctx, r.job, r.identity), TargetRun::Ok);
    int cleared = 0;
    for (int32_t a = 0; a < 8192; ++a) {
        cleared += r.job.image.byteAt(a) == 0xFF ? 1 : 0;
    }
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(r.ui.lastStatus, "Alle Daten in Puffer eingelesen !!!");
}

// What a failed read-back must leave: the image as it was.
void expectImage(const Rig& r, const Bytes& image, const std::string& name) {
    EXPECT_EQ(r.job.image.endAddress, static_cast<int32_t>(image.size()) - 1) << name;
    for (std::size_t a = 0; a < image.size(); ++a) {
        ASSERT_EQ(r.job.image.byteAt(static_cast<int32_t>(a)), image[a]) << name << " at " << a;
    }
}

// A box without a target (or one that answers only from its bootloader)
// gives no read-back: the text the programming run shows, in red, and not
// one byte asked for.
TEST(ReadBack, TargetNotAnsweringLeavesTheImage) {
    struct Case {
        const char* name;
        std::function<void(sim::BoxConfig&)> box;
        Language language;
        const char* text;
    };
    const Case cases[] = {
        {"no target", [](sim::BoxConfig& b) { b.targetPresent = false; }, Language::German,
         "Keine Verbindung um AVR-Prozessor"},
        {"no target, English", [](sim::BoxConfig& b) { b.targetPresent = false; },
         Language::English, "Connection to AVR not ready"},
        {"box in its bootloader", [](sim::BoxConfig& b) { b.startInBootloader = true; },
         Language::German, "Keine Verbindung um AVR-Prozessor"},
    };
    const Bytes image = makeImage(500, 8);
    for (const auto& c : cases) {
        sim::BoxConfig config = boxWith(kATmega8);
        c.box(config);
        Rig r(config);
        r.settings.language = c.language;
        r.putImage(image);
        EXPECT_EQ(ops::readBackCommand(r.ctx, r.job, r.identity), TargetRun::Failed) << c.name;
        EXPECT_EQ(r.ui.lastStatus, c.text) << c.name;
        EXPECT_EQ(r.ui.lastLook, StatusLook::RedText) << c.name;
        EXPECT_EQ(std::count(r.wire.begin(), r.wire.end(), "211"), 0) << c.name;
        expectImage(r, image, c.name);
        EXPECT_FALSE(r.link.isOpen()) << c.name;
    }
}

// A cancel request in the middle (the command line's Ctrl-C) ends the
// read-back at once with its own text in red, the image left as it was; one
// left over from an earlier command does not stop the next read-back.
TEST(ReadBack, CancelEndsItAndLeavesTheImage) {
    Rig r(boxWith(kATmega8));
    r.settings.language = Language::English;
    const Bytes image = makeImage(500, 8);
    r.putImage(image);
    int pumps = 0;
    r.ui.onPump = [&pumps](RecordingUserPort& ui) {
        if (++pumps == 30) {
            ui.cancel = true;
        }
    };
    EXPECT_EQ(ops::readBackCommand(r.ctx, r.job, r.identity), TargetRun::Failed);
    EXPECT_EQ(r.ui.lastStatus, "Reading canceled");
    EXPECT_EQ(r.ui.lastLook, StatusLook::RedText);
    EXPECT_LT(std::count(r.wire.begin(), r.wire.end(), "211"), 8192);
    expectImage(r, image, "cancelled");
    EXPECT_FALSE(r.link.isOpen());

    r.ui.onPump = nullptr;
    r.ui.cancel = true;
    EXPECT_EQ(ops::readBackCommand(r.ctx, r.job, r.identity), TargetRun::Ok);
    EXPECT_EQ(r.ui.lastStatus, "All data read into the buffer !!!");
}

// Codes from 20 on ask for the lock byte before the first read. The whole
// exchange, byte for byte: identification, programming mode, Read Lock Bits
// (244 88, 241 0, 240 0, 215), then address 0 and one 211 per byte.
TEST(ReadBack, PageFamilyReadsTheLockByteFirst) {
    const auto config = boxWith(kATmega8);
    Rig r(config);
    const Bytes flash = makeImage(8192, 12);
    std::copy(flash.begin(), flash.end(), r.target().flash().begin());

    EXPECT_EQ(ops::readBackCommand(r.ctx, r.job, r.identity), TargetRun::Ok);

    Tokens expected{"close", "connect"};
    expected += identification(config);
    expected += reference(config, [](BoxProtocol& p) {
        BoxIdentity identity;
        p.INITPROGMODE(identity);
    });
    expected += tokens({244, 88, 241, 0, 240, 0, 215});
    expected += setAddress(0);
    expected.insert(expected.end(), 8192, "211");
    expected.push_back("close");
    EXPECT_EQ(r.wire, expected);
    EXPECT_EQ(r.job.image.byteAt(8191), flash[8191]);
}

// Lock bytes as the AVR data sheets give them (bit 0 LB1, bit 1 LB2, 0 =
// programmed): with LB2 programmed reading is disabled and the read-back
// stops at the lock byte, the image untouched; LB1 alone only stops
// programming. A classic AT90S cannot report its lock bits and reads 0x00
// everywhere when locked.
TEST(ReadBack, LockedTargetIsNotTakenForItsMemory) {
    struct Case {
        const char* name;
        int32_t processor;
        uint8_t lock;
        Language language;
        TargetRun result;
        const char* text;
        StatusLook look;
    };
    const Case cases[] = {
        {"ATmega unlocked", kATmega8, 0xFF, Language::German, TargetRun::Ok,
         "Alle Daten in Puffer eingelesen !!!", StatusLook::Normal},
        {"ATmega LB1 only", kATmega8, 0xFE, Language::German, TargetRun::Ok,
         "Alle Daten in Puffer eingelesen !!!", StatusLook::Normal},
        {"ATmega locked by a programming run", kATmega8, 0xFC, Language::German, TargetRun::Failed,
         "Fehler beim Einlesen !!! (Lock-Bits ?!?!)", StatusLook::RedBackground},
        {"ATtiny locked by the lock command", kATtiny2313, 0xE0, Language::English,
         TargetRun::Failed, "Read error !!! (Lock-Bits ?!?!)", StatusLook::RedBackground},
        {"AT90S unlocked", kAT90S8515, 0xFF, Language::German, TargetRun::Ok,
         "Alle Daten in Puffer eingelesen !!!", StatusLook::Normal},
        {"AT90S locked", kAT90S8515, 0xFC, Language::German, TargetRun::Failed,
         "Fehler beim Einlesen !!! (Lock-Bits ?!?!)", StatusLook::RedBackground},
    };
    const Bytes image = makeImage(300, 4);
    for (const auto& c : cases) {
        Rig r(boxWith(c.processor));
        r.settings.language = c.language;
        const Bytes flash = makeImage(static_cast<std::size_t>(flashBytesOf(c.processor)), 9);
        std::copy(flash.begin(), flash.end(), r.target().flash().begin());
        r.target().lock = c.lock;
        r.putImage(image);

        EXPECT_EQ(ops::readBackCommand(r.ctx, r.job, r.identity), c.result) << c.name;
        EXPECT_EQ(r.ui.lastStatus, c.text) << c.name;
        EXPECT_EQ(r.ui.lastLook, c.look) << c.name;
        const bool classic = isClassic(c.processor);
        EXPECT_EQ(std::count(r.wire.begin(), r.wire.end(), "215"), classic ? 0 : 1) << c.name;
        if (c.result == TargetRun::Ok) {
            EXPECT_EQ(r.job.image.endAddress, flashBytesOf(c.processor) - 1) << c.name;
            EXPECT_EQ(r.job.image.byteAt(100), flash[100]) << c.name;
        } else {
            expectImage(r, image, c.name);
        }
        if (c.result == TargetRun::Failed && !classic) {
            EXPECT_EQ(std::count(r.wire.begin(), r.wire.end(), "211"), 0) << c.name;
        }
        EXPECT_FALSE(r.link.isOpen()) << c.name;
    }
}

// ---- processor codes the catalogue does not know ----

// Such a code has no memory size: a run would erase the target and write
// nothing, a compare would look at no byte and call it equal. Refused
// before the link opens, naming the code.
TEST(UnknownProcessor, RefusedBeforeTheLinkOpens) {
    struct Command {
        const char* name;
        std::function<bool(Rig&)> run;  // true when it went ahead
    };
    const Command commands[] = {
        {"program",
         [](Rig& r) { return ops::programCommand(r.ctx, r.job, r.identity, r.settings).shown; }},
        {"compare",
         [](Rig& r) { return ops::compareCommand(r.ctx, r.job, r.identity) != TargetRun::NotRun; }},
        {"read-back",
         [](Rig& r) {
             return ops::readBackCommand(r.ctx, r.job, r.identity) != TargetRun::NotRun;
         }},
    };
    struct Code {
        int32_t code;
        Language language;
        std::string box;
    };
    const Code codes[] = {
        {35, Language::German, "Prozessor-Typ 35 unbekannt --> nichts ausgefuehrt !!!"},
        {8, Language::English, "Processor-type 8 unknown --> nothing done !!!"},
        {-1, Language::German, "Prozessor-Typ -1 unbekannt --> nichts ausgefuehrt !!!"},
    };
    for (const auto& command : commands) {
        for (const auto& c : codes) {
            const std::string name = std::string(command.name) + " " + std::to_string(c.code);
            Rig r(boxWith(kATmega328));
            r.useFile(makeImage(600, 3));
            r.job.processor = c.code;
            r.settings.language = c.language;
            EXPECT_FALSE(command.run(r)) << name;
            EXPECT_THAT(r.ui.boxes(), ElementsAre(c.box)) << name;
            EXPECT_TRUE(r.wire.empty()) << name;
        }
    }
}

// ---- erase ----

TEST(Erase, YesErasesTheTarget) {
    Rig r(boxWith(kATmega328));
    std::fill(r.target().flash().begin(), r.target().flash().begin() + 100, 0x00);
    r.target().lock = 0xFC;
    r.ui.answers = {true};
    EXPECT_TRUE(ops::eraseTarget(r.ctx, r.identity));
    r.settle();
    EXPECT_EQ(r.target().eraseCount, 1u);
    EXPECT_EQ(r.target().flash()[0], 0xFF);
    EXPECT_EQ(r.target().lock, 0xFF);
    EXPECT_THAT(r.ui.boxes(), ElementsAre("Soll der Prozessor wirklich geloescht werden !?!",
                                          "AVR-Prozessor ist geloescht !!!"));
    EXPECT_FALSE(r.link.isOpen());
}

TEST(Erase, NoSendsNothingAfterTheIdentification) {
    const auto config = boxWith(kATmega328);
    Rig r(config);
    r.ui.answers = {false};
    EXPECT_FALSE(ops::eraseTarget(r.ctx, r.identity));
    Tokens expected{"close", "connect"};
    expected += identification(config);
    expected.push_back("close");
    EXPECT_EQ(r.wire, expected);
    EXPECT_EQ(r.target().eraseCount, 0u);
    EXPECT_THAT(r.ui.boxes(), ElementsAre("Soll der Prozessor wirklich geloescht werden !?!"));
}

TEST(Erase, EnglishQuestionAndNoTargetShowsNothingMore) {
    sim::BoxConfig noTarget;
    noTarget.targetPresent = false;
    Rig r(noTarget);
    r.settings.language = Language::English;
    r.ui.answers = {true};
    EXPECT_FALSE(ops::eraseTarget(r.ctx, r.identity));
    EXPECT_THAT(r.ui.boxes(), ElementsAre("Erase the processor --> are you sure !?!"));
}

// ---- lock ----

TEST(Lock, SetsTheLockBitsWithoutAQuestion) {
    const auto config = boxWith(kATmega328);
    Rig r(config);
    EXPECT_TRUE(ops::setLockBits(r.ctx, r.job.processor, r.identity));
    r.settle();
    EXPECT_EQ(r.target().lock, 0xE0);
    EXPECT_TRUE(r.target().programmingLocked());
    EXPECT_THAT(r.ui.boxes(), ElementsAre("Lock-Bits des AVR-Prozessors wurden gesetzt !!!"));
    Tokens tail = tokens({244, 172, 241, 224, 240, 0, 246, 224});
    tail.push_back("close");
    ASSERT_GE(r.wire.size(), tail.size());
    EXPECT_TRUE(
        std::equal(tail.begin(), tail.end(), r.wire.end() - static_cast<long>(tail.size())));
}

TEST(Lock, NoBoxOrNoTarget) {
    sim::BoxConfig silent;
    silent.faults = {{sim::FaultKind::Silent, 0}};
    sim::BoxConfig noTarget;
    noTarget.targetPresent = false;
    {
        Rig r(silent);
        r.settings.language = Language::English;
        EXPECT_FALSE(ops::setLockBits(r.ctx, r.job.processor, r.identity));
        EXPECT_THAT(r.ui.boxes(),
                    ElementsAre("No connection to the programmer --> check the COM port"));
    }
    {
        Rig r(noTarget);
        EXPECT_FALSE(ops::setLockBits(r.ctx, r.job.processor, r.identity));
        EXPECT_TRUE(r.ui.boxes().empty());
    }
}

}  // namespace
}  // namespace zembo::testing
