// Compare, read-back, erase and lock against the virtual box.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/processors.h"
#include "operations/programming_texts.h"
#include "operations/target_commands.h"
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
    return reference(config, [](BoxProtocol& p) { p.TESTPROGRAMMERREADY(); });
}

std::vector<int32_t> progressPositions(const RecordingUserPort& ui) {
    std::vector<int32_t> out;
    for (const auto& e : ui.events) {
        if (e.kind == Kind::Progress) {
            out.push_back(e.a);
        }
    }
    return out;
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
        Rig r(boxWith(ATMEGA328));
        r.putImage(image);
        std::copy(image.begin(), image.end(), r.target().flash().begin());
        c.change(r.target());
        EXPECT_EQ(ops::compareCommand(r.ctx), c.result) << c.name;
        // No "click check": the command has no window to click in.
        EXPECT_THAT(r.ui.statuses(), ElementsAre("", "Test  ....", c.text)) << c.name;
        EXPECT_EQ(r.ui.lastLook, c.look) << c.name;
        EXPECT_FALSE(r.link.CPOPEN()) << c.name;
    }
}

// After a difference at address 0 nothing more is read; the bar runs on.
TEST(Compare, StopsReadingAtTheFirstDifference) {
    Rig r(boxWith(ATMEGA328));
    const Bytes image = makeImage(50, 2);
    r.putImage(image);
    r.ui.recordProgress = true;
    EXPECT_EQ(ops::compareCommand(r.ctx), TargetRun::Failed);  // target erased: differs at 0
    EXPECT_EQ(std::count(r.wire.begin(), r.wire.end(), "211"), 1);
    // Fifty bytes: step 1, the bar moves by one per byte (after the opening 0).
    std::vector<int32_t> expected{0};
    for (int32_t i = 0; i <= 49; ++i) {
        expected.push_back(i);
    }
    EXPECT_EQ(progressPositions(r.ui), expected);
}

// A box that stops answering mid-compare: the first missing reply is a
// difference, nothing more is read, and the command ends at once.
TEST(Compare, SilentBoxEndsAtTheFirstMissingReply) {
    Rig r(boxWith(ATMEGA128, {{sim::FaultKind::SilentAfter, 400}}));
    const Bytes image(131072, 0xFF);
    r.putImage(image);
    const sim::Micros start = r.now();
    EXPECT_EQ(ops::compareCommand(r.ctx), TargetRun::Failed);
    EXPECT_LT(r.now() - start, sim::millis(2000));
    EXPECT_EQ(r.ui.lastLook, StatusLook::RedBackground);
    EXPECT_FALSE(r.link.CPOPEN());
}

TEST(Compare, EnglishTexts) {
    Rig r(boxWith(ATMEGA328));
    r.state.LANGUAGE = ENGLISH;
    r.putImage(makeImage(100, 2));
    EXPECT_EQ(ops::compareCommand(r.ctx), TargetRun::Failed);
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
        EXPECT_EQ(ops::compareCommand(r.ctx), TargetRun::NotRun) << c.name;
        EXPECT_THAT(r.ui.boxes(), ElementsAre(c.box)) << c.name;
        EXPECT_FALSE(r.link.CPOPEN()) << c.name;
    }
}

// ---- read-back ----

TEST(ReadBack, ReplacesTheImageWithTheTargetsMemory) {
    Rig r(boxWith(ATMEGA8));
    const Bytes flash = makeImage(8192, 31);
    std::copy(flash.begin(), flash.end(), r.target().flash().begin());
    r.putImage(Bytes(20000, 0x11));  // more than the target holds
    r.ui.recordProgress = true;

    EXPECT_EQ(ops::readBackCommand(r.ctx), TargetRun::Ok);

    for (int32_t a = 0; a < 8192; ++a) {
        ASSERT_EQ(r.state.image.byteAt(a), flash[static_cast<std::size_t>(a)]) << a;
    }
    EXPECT_EQ(r.state.image.byteAt(8192), 0xFF);
    EXPECT_EQ(r.state.image.MEMSTOPADR, 8191);
    EXPECT_EQ(std::count(r.wire.begin(), r.wire.end(), "211"), 8192);
    // Step 81: positions 0..101.
    const auto positions = progressPositions(r.ui);
    ASSERT_EQ(positions.size(), 102u);
    EXPECT_EQ(positions[1], 1);
    EXPECT_EQ(positions.back(), 101);
    EXPECT_THAT(r.ui.statuses(),
                ElementsAre("", "Einlesen läuft ....", "Alle Daten in Puffer eingelesen !!!"));
    EXPECT_FALSE(r.link.CPOPEN());
}

// A box that stops answering in a 128 KiB read-back: stopped after a few
// missing replies in a row instead of 128K time-outs, with the failure in
// red and the link closed.
TEST(ReadBack, SilentBoxEndsWithinSeconds) {
    Rig r(boxWith(ATMEGA128, {{sim::FaultKind::SilentAfter, 300}}));
    const sim::Micros start = r.now();
    EXPECT_EQ(ops::readBackCommand(r.ctx), TargetRun::Failed);
    EXPECT_LT(r.now() - start, sim::millis(5000));
    EXPECT_EQ(r.ui.lastStatus, "Keine Verbindung zum Programmer --> COM-Port pruefen");
    EXPECT_EQ(r.ui.lastLook, StatusLook::RedText);
    EXPECT_FALSE(r.link.CPOPEN());
    EXPECT_FALSE(r.box.port.isOpen());
}

// One lost reply is not a gone box: the address keeps its cleared value and
// the read-back goes on.
TEST(ReadBack, SingleLostReplyLeavesTheClearedValue) {
    Rig r(boxWith(ATMEGA8, {{sim::FaultKind::DropReply, 20}}));
    std::fill(r.target().flash().begin(), r.target().flash().end(), 0x00);
    EXPECT_EQ(ops::readBackCommand(r.ctx), TargetRun::Ok);
    int cleared = 0;
    for (int32_t a = 0; a < 8192; ++a) {
        cleared += r.state.image.byteAt(a) == 0xFF ? 1 : 0;
    }
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(r.ui.lastStatus, "Alle Daten in Puffer eingelesen !!!");
}

// ---- erase ----

TEST(Erase, YesErasesTheTarget) {
    Rig r(boxWith(ATMEGA328));
    std::fill(r.target().flash().begin(), r.target().flash().begin() + 100, 0x00);
    r.target().lock = 0xFC;
    r.ui.answers = {true};
    EXPECT_TRUE(ops::Prozessorlschen1Click(r.ctx));
    r.settle();
    EXPECT_EQ(r.target().eraseCount, 1u);
    EXPECT_EQ(r.target().flash()[0], 0xFF);
    EXPECT_EQ(r.target().lock, 0xFF);
    EXPECT_THAT(r.ui.boxes(), ElementsAre("Soll der Prozessor wirklich geloescht werden !?!",
                                          "AVR-Prozessor ist geloescht !!!"));
    EXPECT_FALSE(r.link.CPOPEN());
}

TEST(Erase, NoSendsNothingAfterTheIdentification) {
    const auto config = boxWith(ATMEGA328);
    Rig r(config);
    r.ui.answers = {false};
    EXPECT_FALSE(ops::Prozessorlschen1Click(r.ctx));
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
    r.state.LANGUAGE = ENGLISH;
    r.ui.answers = {true};
    EXPECT_FALSE(ops::Prozessorlschen1Click(r.ctx));
    EXPECT_THAT(r.ui.boxes(), ElementsAre("Erase the processor --> are you sure !?!"));
}

// ---- lock ----

TEST(Lock, SetsTheLockBitsWithoutAQuestion) {
    const auto config = boxWith(ATMEGA328);
    Rig r(config);
    EXPECT_TRUE(ops::LockBitssetzten1Click(r.ctx));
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
        r.state.LANGUAGE = ENGLISH;
        EXPECT_FALSE(ops::LockBitssetzten1Click(r.ctx));
        EXPECT_THAT(r.ui.boxes(),
                    ElementsAre("No connection to the programmer --> check the COM port"));
    }
    {
        Rig r(noTarget);
        EXPECT_FALSE(ops::LockBitssetzten1Click(r.ctx));
        EXPECT_TRUE(r.ui.boxes().empty());
    }
}

}  // namespace
}  // namespace zembo::testing
