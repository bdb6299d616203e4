// Fuses, lock bits and EEPROM: the lock-out guard, and the commands against
// the virtual box.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/chip_memories.h"
#include "operations/chip_memory_texts.h"
#include "operations/eeprom.h"
#include "operations/fuses.h"
#include "operations/programming.h"
#include "tests/operations/target_rig.h"

namespace zembo::testing {
namespace {

using ops::CommandStatus;
using ops::EepromStatus;
using ops::FuseSet;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Only the processor and the realistic timing flag are set; every other field of the virtual box
// keeps its default.
sim::BoxConfig boxWith(int32_t processor, bool realistic = false) {
    sim::BoxConfig c;
    c.processor = processor;
    c.realistic = realistic;
    return c;
}

// Arguments go low, high, extended, lock; an omitted byte stays std::nullopt, which means that
// byte is not given at all. It does not mean a value of zero.
FuseSet fuses(std::optional<uint8_t> low, std::optional<uint8_t> high,
              std::optional<uint8_t> ext = std::nullopt,
              std::optional<uint8_t> lock = std::nullopt) {
    return FuseSet{low, high, ext, lock};
}

// Keeps only the bit names, in the order lockoutRisks returns them, so the expected lists below
// check the order as well as the names.
std::vector<std::string> riskBits(const std::vector<ops::LockoutRisk>& risks) {
    std::vector<std::string> out;
    for (const auto& r : risks) {
        out.push_back(r.bit);
    }
    return out;
}

// Counts recorded wire tokens that equal the given text exactly; a token that merely contains it
// does not count.
long count(const Tokens& wire, const char* token) {
    return std::count(wire.begin(), wire.end(), std::string(token));
}

// ---- the guard ----

struct GuardCase {
    const char* name;
    int32_t code;
    FuseSet wanted;
    std::vector<std::string> risks;
};

// Fuse bits are programmed when 0. The ATmega328 factory high byte 0xD9 is 1101 1001. 0xF9 sets
// bit 5, so SPIEN is unprogrammed. 0x59 clears bit 7 (RSTDISBL) and 0x99 clears bit 6 (DWEN). 0x39
// does all three. 0x19 clears bits 7 and 6 but keeps bit 5 programmed, so only two risks remain.
// The same bit positions mean other things on other chips: on the mega8, bit 6 is harmless.
TEST(LockoutGuard, NamesEachRiskyBit) {
    const std::vector<GuardCase> cases = {
        {"328 factory high", kATmega328, fuses({}, 0xD9), {}},
        {"328 SPIEN unprogrammed", kATmega328, fuses({}, 0xF9), {"SPIEN"}},
        {"328 RSTDISBL programmed", kATmega328, fuses({}, 0x59), {"RSTDISBL"}},
        {"328 DWEN programmed", kATmega328, fuses({}, 0x99), {"DWEN"}},
        {"328 all three", kATmega328, fuses({}, 0x39), {"SPIEN", "RSTDISBL", "DWEN"}},
        {"328 high of a mega16 with JTAG and OCD",
         kATmega328,
         fuses({}, 0x19),
         {"RSTDISBL", "DWEN"}},
        {"328 crystal is no lock-out", kATmega328, fuses(0xFF, {}), {}},
        {"328 external clock is no lock-out", kATmega328, fuses(0xE0, {}), {}},
        {"328 only extended", kATmega328, fuses({}, {}, 0x00), {}},
        {"tiny13 SPIEN in the low byte", kATtiny13, fuses(0xEA, {}), {"SPIEN"}},
        {"tiny13 under a 328 crystal low byte", kATtiny13, fuses(0xFF, {}), {"SPIEN"}},
        {"tiny13 RSTDISBL in bit 0", kATtiny13, fuses({}, 0xFE), {"RSTDISBL"}},
        {"mega8 bit 6 is WDTON", kATmega8, fuses({}, 0x99), {}},
        {"mega8 RSTDISBL", kATmega8, fuses({}, 0x59), {"RSTDISBL"}},
        {"tiny2313 DWEN in bit 7", kATtiny2313, fuses({}, 0x5F), {"DWEN"}},
        {"mega103 has no SPIEN to check", kATmega103, fuses(0xFF, {}), {"no SPIEN"}},
        {"mega103 lock byte alone", kATmega103, fuses({}, {}, {}, 0xFC), {}},
        {"AT90S has no row", kAT90S8515, fuses(0x00, 0x00), {}},
    };
    // Each case runs on its own, and its name is attached to any failure.
    for (const auto& c : cases) {
        EXPECT_EQ(riskBits(ops::lockoutRisks(c.code, c.wanted)), c.risks) << c.name;
    }
}

// Chips whose table names SPIEN: their own factory values pass unasked.
TEST(LockoutGuard, FactoryValuesAreNeverARisk) {
    // Chips without a SPIEN entry are skipped. For the rest, exactly fuseBytes bytes are filled
    // from the table's defaults in FuseByte order, and any byte beyond that stays unset.
    for (const auto& chip : chipMemoryTable()) {
        if (!findBit(chip, "SPIEN")) {
            continue;
        }
        FuseSet wanted;
        for (int i = 0; i < chip.fuseBytes; ++i) {
            wanted[static_cast<FuseByte>(i)] = chip.fuseDefaults[static_cast<std::size_t>(i)];
        }
        EXPECT_THAT(riskBits(ops::lockoutRisks(chip.code, wanted)), ::testing::IsEmpty())
            << processorName(chip.code);
    }
}

// A new clock choice is told with the old and the new one, not asked.
TEST(LockoutGuard, ClockChangeIsAWarningNamingBothChoices) {
    // CKSEL is the low nibble of the low byte. 0xFF gives 1111, 0x62 gives 0010 and 0xE0 gives
    // 0000. 0xEF also ends in 1111, so 0xFF over 0xEF is the same clock and gives no text. An
    // unknown current byte prints "?". A wanted set without a low byte gives an empty string.
    const struct {
        const char* name;
        int32_t code;
        FuseSet wanted;
        FuseSet current;
        std::string english;
    } cases[] = {
        {"328 RC to crystal", kATmega328, fuses(0xFF, {}), fuses(0x62, {}),
         "Warning, the clock changes: CKSEL 0010 (internal oscillator) --> CKSEL 1111 (external "
         "clock or crystal)"},
        {"328 crystal back to RC", kATmega328, fuses(0xE2, {}), fuses(0xFF, {}),
         "Warning, the clock changes: CKSEL 1111 (external clock or crystal) --> CKSEL 0010 "
         "(internal oscillator)"},
        {"328 unknown before", kATmega328, fuses(0xE0, {}), fuses({}, {}),
         "Warning, the clock changes: ? --> CKSEL 0000 (external clock or crystal)"},
        {"328 same clock", kATmega328, fuses(0xFF, {}), fuses(0xEF, {}), ""},
        {"328 no low byte", kATmega328, fuses({}, 0xD9), fuses(0x62, {}), ""},
        {"324 combined SUT_CKSEL", kATmega324, fuses(0xF7, {}), fuses(0x62, {}),
         "Warning, the clock changes: CKSEL 0010 (internal oscillator) --> CKSEL 0111 (external "
         "clock or crystal)"},
    };
    // English is checked for every case; the German wording is checked once, after the loop.
    for (const auto& c : cases) {
        EXPECT_EQ(ops::clockChangeWarning(Language::English, c.code, c.wanted, c.current),
                  c.english)
            << c.name;
    }
    EXPECT_EQ(
        ops::clockChangeWarning(Language::German, kATmega328, fuses(0xFF, {}), fuses(0x62, {})),
        "Achtung, der Takt wechselt: CKSEL 0010 (interner Oszillator) --> CKSEL 1111 "
        "(externer Takt oder Quarz)");
}

TEST(LockoutGuard, QuestionListsEveryBitInTheUsersLanguage) {
    // 0x79 is 0111 1001. Bit 7 is 0, so RSTDISBL is programmed. Bits 6 and 5 are 1, so DWEN is off
    // and SPIEN is unprogrammed. That leaves the two risks listed, SPIEN first.
    const auto risks = ops::lockoutRisks(kATmega328, fuses({}, 0x79));
    EXPECT_EQ(ops::lockoutQuestion(Language::German, risks),
              "Achtung: danach erreicht der Programmer den Chip womöglich nicht mehr!\n"
              "- SPIEN nicht programmiert: serielle Programmierung abgeschaltet\n"
              "- RSTDISBL programmiert: der Reset-Pin wird zum Port-Pin, keine serielle "
              "Programmierung mehr\n"
              "Trotzdem schreiben?");
    EXPECT_EQ(ops::lockoutQuestion(Language::English, risks),
              "Warning: afterwards the programmer may no longer reach the chip!\n"
              "- SPIEN unprogrammed: serial programming switched off\n"
              "- RSTDISBL programmed: the reset pin becomes a port pin, no more serial "
              "programming\n"
              "Write anyway?");
}

TEST(ChipMemoryTexts, EveryGermanTextHasAnEnglishPartner) {
    // Every German text must have a non-empty English text that differs from it. fitName must
    // return that English text for English and the German text unchanged for German.
    for (const auto& t : translations(TextTable::ChipMemory)) {
        EXPECT_FALSE(t.english.empty()) << t.german;
        EXPECT_NE(t.german, t.english);
        EXPECT_EQ(fitName(Language::English, TextTable::ChipMemory, t.german), t.english);
        EXPECT_EQ(fitName(Language::German, TextTable::ChipMemory, t.german), t.german);
    }
}

// ---- fuses against the virtual box ----

TEST(Fuses, ReadGivesEveryByteTheChipHas) {
    struct Case {
        int32_t code;
        FuseSet expected;
    };
    // Only the bytes the chip has are filled: the mega8 has no extended byte, and the mega161 has
    // only low and lock.
    const Case cases[] = {
        {kATmega328, fuses(0x62, 0xD9, 0xFF, 0xFF)},
        {kATmega8, fuses(0x62, 0xD9, {}, 0xFF)},
        {kATmega161, fuses(0x62, {}, {}, 0xFF)},
    };
    for (const auto& c : cases) {
        Rig r(boxWith(c.code));
        const auto result = ops::fusesReadCommand(r.ctx, r.job.processor, r.identity);
        EXPECT_EQ(result.status, CommandStatus::Ok) << processorName(c.code);
        EXPECT_EQ(result.values, c.expected) << processorName(c.code);
        // The command closes the link it opened, whatever the status.
        EXPECT_FALSE(r.link.isOpen());
    }
}

TEST(Fuses, WriteOnlyTheGivenBytesAndReadThemBack) {
    Rig r(boxWith(kATmega328));
    // Only high and extended are given. `before` holds all four bytes as read, `after` only the
    // written ones, and the low byte on the target stays 0x62.
    const auto result =
        ops::fusesWriteCommand(r.ctx, r.job.processor, r.identity, fuses({}, 0xD8, 0xFD));
    EXPECT_EQ(result.status, CommandStatus::Ok);
    EXPECT_EQ(result.before, fuses(0x62, 0xD9, 0xFF, 0xFF));
    EXPECT_EQ(result.after, fuses({}, 0xD8, 0xFD, {}));
    EXPECT_EQ(r.target().fuseLow, 0x62);
    EXPECT_EQ(r.target().fuseHigh, 0xD8);
    EXPECT_EQ(r.target().fuseExt, 0xFD);
    EXPECT_EQ(r.ui.lastStatus, "Fuses geschrieben und geprüft");
    // Two "246" tokens, matching the two bytes given.
    EXPECT_EQ(count(r.wire, "246"), 2);
}

// Refused by the guard: nothing is written. A new clock choice is written
// with a warning, unasked.
TEST(Fuses, GuardRefusalWritesNothingAndAClockChangeIsOnlyTold) {
    Rig r(boxWith(kATmega328));
    // The recording UI answers the single question with No.
    r.ui.answers = {false};
    // 0xF9 unprograms SPIEN (bit 5 set), so the guard must ask.
    const auto result = ops::fusesWriteCommand(r.ctx, r.job.processor, r.identity, fuses({}, 0xF9));
    EXPECT_EQ(result.status, CommandStatus::Refused);
    EXPECT_EQ(count(r.wire, "246"), 0);
    EXPECT_EQ(r.target().fuseHigh, 0xD9);
    ASSERT_EQ(r.ui.texts(RecordingUserPort::Event::Kind::Question).size(), 1u);

    // 0xFF over the factory low byte 0x62 changes CKSEL from 0010 to 1111. This is only a status
    // text, with no question, and the byte is written.
    Rig clock(boxWith(kATmega328));
    clock.settings.language = Language::English;
    EXPECT_EQ(
        ops::fusesWriteCommand(clock.ctx, clock.job.processor, clock.identity, fuses(0xFF, {}))
            .status,
        CommandStatus::Ok);
    EXPECT_THAT(clock.ui.texts(RecordingUserPort::Event::Kind::Question), ::testing::IsEmpty());
    EXPECT_THAT(clock.ui.statuses(),
                ::testing::Contains("Warning, the clock changes: CKSEL 0010 (internal oscillator) "
                                    "--> CKSEL 1111 (external clock or crystal)"));
    EXPECT_EQ(clock.target().fuseLow, 0xFF);

    Rig yes(boxWith(kATmega328));
    // A Yes to the same question lets the risky high byte through to the target.
    yes.ui.answers = {true};
    EXPECT_EQ(
        ops::fusesWriteCommand(yes.ctx, yes.job.processor, yes.identity, fuses({}, 0xF9)).status,
        CommandStatus::Ok);
    EXPECT_EQ(yes.target().fuseHigh, 0xF9);
}

// The job names an ATmega16, the connector carries an ATmega328: 0x19 is a
// harmless high byte for the first and programs RSTDISBL and DWEN on the
// second. The guard goes by the chip that is there.
TEST(Fuses, TheGuardJudgesTheChipOnTheConnector) {
    Rig r(boxWith(kATmega328));
    r.job.processor = kATmega16;
    // This asserts that the job's processor alone would pass 0x19. A refusal therefore shows that
    // the guard used the identified chip.
    ASSERT_THAT(ops::lockoutRisks(kATmega16, fuses({}, 0x19)), ::testing::IsEmpty());
    r.ui.answers = {false};
    EXPECT_EQ(ops::fusesWriteCommand(r.ctx, r.job.processor, r.identity, fuses({}, 0x19)).status,
              CommandStatus::Refused);
    const auto questions = r.ui.texts(RecordingUserPort::Event::Kind::Question);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("RSTDISBL"), std::string::npos);
    EXPECT_NE(questions[0].find("DWEN"), std::string::npos);
    EXPECT_EQ(count(r.wire, "246"), 0);
    EXPECT_EQ(r.target().fuseHigh, 0xD9);
}

// Lock bits go only from 1 to 0: "unlocking" by writing reads back wrong,
// and the error names the byte.
TEST(Fuses, ReadBackDifferenceNamesTheByte) {
    Rig r(boxWith(kATmega328));
    // 0xFC already has lock bits programmed. Writing 0xFF cannot set them back to 1, so the
    // read-back differs.
    r.target().lock = 0xFC;
    const auto result =
        ops::fusesWriteCommand(r.ctx, r.job.processor, r.identity, fuses({}, {}, {}, 0xFF));
    EXPECT_EQ(result.status, CommandStatus::Failed);
    // The error names the byte as "lock" and shows both values in hex.
    EXPECT_THAT(r.ui.texts(RecordingUserPort::Event::Kind::Error),
                ElementsAre("Fuse-Byte lock nach dem Schreiben falsch: geschrieben 0xFF, "
                            "gelesen 0xFC"));
}

TEST(Fuses, ClassicProcessorsAreRefusedBeforeTheLinkOpens) {
    // An AT90S processor has no fuse memory here, so the command stops before anything reaches the
    // wire.
    Rig r(boxWith(kAT90S8515));
    r.settings.language = Language::English;
    EXPECT_EQ(ops::fusesReadCommand(r.ctx, r.job.processor, r.identity).status,
              CommandStatus::Refused);
    EXPECT_THAT(r.wire, ::testing::IsEmpty());
    EXPECT_THAT(r.ui.texts(RecordingUserPort::Event::Kind::Error),
                ElementsAre(say(Language::English, Msg::MemClassicOnly)));
}

// ---- EEPROM ----

Bytes pattern(std::size_t n, uint8_t seed) {
    // Values run from 0 to 250 because of the % 251. For example, i = 1 and seed 3 give 40. This
    // keeps every test byte pollable.
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>((i * 37 + seed) % 251);  // never 0xFF
    }
    return out;
}

TEST(Eeprom, WriteReadVerifyRoundTrip) {
    // The same round trip runs once with instant timing and once with the chip's realistic write
    // times.
    for (const bool realistic : {false, true}) {
        Rig r(boxWith(kATmega328, realistic));
        const Bytes data = pattern(1024, 3);
        const sim::Micros start = r.now();
        EXPECT_EQ(ops::eepromWriteCommand(r.ctx, r.job.processor, r.identity, data).status,
                  CommandStatus::Ok);
        EXPECT_EQ(r.target().eeprom(), data);
        if (realistic) {
            // The chip's own pace: 3.6 ms a byte at least.
            EXPECT_GE(r.now() - start, sim::millis(1024 * 36 / 10));
        }
        Bytes back;
        EXPECT_EQ(ops::eepromReadCommand(r.ctx, r.job.processor, r.identity, back).status,
                  CommandStatus::Ok);
        EXPECT_EQ(back, data);
        EXPECT_EQ(ops::eepromVerifyCommand(r.ctx, r.job.processor, r.identity, data).status,
                  CommandStatus::Ok);
        // With no language set, the status text stays German.
        EXPECT_EQ(r.ui.lastStatus, "EEPROM stimmt mit der Datei überein");
    }
}

// A box that answers a write at once, before the chip is done: the writes
// that follow reach a busy chip, which drops them, and each such byte is
// found by its poll and written again. The file still ends up whole.
TEST(Eeprom, BoxThatDoesNotWaitForTheChipStillGetsEveryByte) {
    sim::BoxConfig config = boxWith(kATmega328);
    // At this baud rate the serial line's byte time advances the virtual clock.
    config.baud = 115200;  // the line paces the virtual time
    Rig r(config);
    r.target().setRealTimes(true);
    const Bytes data = pattern(40, 9);
    EXPECT_EQ(ops::eepromWriteCommand(r.ctx, r.job.processor, r.identity, data).status,
              CommandStatus::Ok);
    // Only the first 40 EEPROM bytes are compared; the rest of the chip's EEPROM is not checked.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), r.target().eeprom().begin()));
    // More than 40 "246" tokens for 40 bytes shows that dropped bytes were sent again.
    EXPECT_GT(count(r.wire, "246"), 40);
}

TEST(Eeprom, VerifyNamesTheFirstDifferentAddress) {
    Rig r(boxWith(kATmega328));
    const Bytes data = pattern(300, 1);
    // The target already holds the 300 file bytes. One bit is then flipped at 0x12A, which is
    // address 298, so it lies inside the file.
    std::copy(data.begin(), data.end(), r.target().eeprom().begin());
    r.target().eeprom()[0x12A] ^= 1;
    const auto result = ops::eepromVerifyCommand(r.ctx, r.job.processor, r.identity, data);
    EXPECT_EQ(result.status, CommandStatus::Failed);
    EXPECT_EQ(result.outcome.status, EepromStatus::Mismatch);
    // Verify stops at the first difference and prints the address with four hex digits.
    EXPECT_EQ(result.outcome.address, 0x12Au);
    EXPECT_THAT(r.ui.texts(RecordingUserPort::Event::Kind::Error),
                ElementsAre("EEPROM-Fehler an Adresse 0x012A"));
}

// 0xFF cannot be polled: over an erased byte it is not written at all, over
// a written one it is written and waited for.
TEST(Eeprom, ErasedValueSkippedOrWaitedFor) {
    Rig r(boxWith(kATmega328));
    // Address 0 is left at the erased 0xFF, so writing 0xFF there is skipped. Address 1 holds
    // 0x00, so its 0xFF must be written and then waited for.
    r.target().eeprom()[1] = 0x00;
    const Bytes data = {0xFF, 0xFF, 0x10};
    EXPECT_EQ(ops::eepromWriteCommand(r.ctx, r.job.processor, r.identity, data).status,
              CommandStatus::Ok);
    EXPECT_EQ(r.target().eeprom()[0], 0xFF);
    EXPECT_EQ(r.target().eeprom()[1], 0xFF);
    EXPECT_EQ(r.target().eeprom()[2], 0x10);
    EXPECT_EQ(count(r.wire, "246"), 2);  // bytes 1 and 2
}

TEST(Eeprom, LockedChipGivesTheLockMessageNotZeros) {
    Rig r(boxWith(kATmega328));
    // 0xFC makes the target refuse EEPROM access. The read must report Locked rather than hand
    // back bytes.
    r.target().lock = 0xFC;
    Bytes back;
    const auto result = ops::eepromReadCommand(r.ctx, r.job.processor, r.identity, back);
    EXPECT_EQ(result.status, CommandStatus::Failed);
    EXPECT_EQ(result.outcome.status, EepromStatus::Locked);
    // Nothing is stored on failure, so the buffer stays empty.
    EXPECT_TRUE(back.empty());
    EXPECT_THAT(r.ui.texts(RecordingUserPort::Event::Kind::Error),
                ElementsAre(say(Language::German, Msg::MemEepromLocked)));
    // Writing is refused as well, and nothing is written.
    EXPECT_EQ(
        ops::eepromWriteCommand(r.ctx, r.job.processor, r.identity, pattern(4, 0)).outcome.status,
        EepromStatus::Locked);
    EXPECT_EQ(count(r.wire, "246"), 0);
}

TEST(Eeprom, TooLargeIsRefusedBeforeTheLinkOpens) {
    // The ATtiny13 has 64 EEPROM bytes. 65 is refused before the link opens, and exactly 64 gives
    // no size text.
    Rig r(boxWith(kATtiny13));
    r.settings.language = Language::English;
    EXPECT_EQ(ops::eepromWriteCommand(r.ctx, r.job.processor, r.identity, pattern(65, 0)).status,
              CommandStatus::Refused);
    EXPECT_THAT(r.wire, ::testing::IsEmpty());
    EXPECT_THAT(r.ui.texts(RecordingUserPort::Event::Kind::Error),
                ElementsAre("File too large for the EEPROM: 65 bytes, the ATtiny13 has 64"));
    EXPECT_EQ(ops::eepromSizeProblem(Language::English, kATtiny13, 64), "");
}

// Reads travel a window at a time; a box that falls silent in the middle of
// one ends the command with the no-answer box at once, not after a time-out
// per remaining byte.
TEST(Eeprom, SilentBoxEndsTheReadAtOnce) {
    sim::BoxConfig config = boxWith(kATmega328);
    // The box stops answering after 40 replies, partway through a read window.
    config.faults = {{sim::FaultKind::SilentAfter, 40}};
    Rig r(config);
    Bytes back;
    const sim::Micros start = r.now();
    const auto result = ops::eepromReadCommand(r.ctx, r.job.processor, r.identity, back);
    EXPECT_EQ(result.outcome.status, EepromStatus::NoAnswer);
    // The whole read must end within 1.5 s of virtual time.
    EXPECT_LT(r.now() - start, sim::millis(1500));
    EXPECT_TRUE(back.empty());
    EXPECT_THAT(r.ui.texts(RecordingUserPort::Event::Kind::Error),
                ElementsAre(say(Language::German, Msg::MemNoAnswer)));
    EXPECT_FALSE(r.link.isOpen());
}

TEST(Eeprom, CancelStopsTheWrite) {
    Rig r(boxWith(kATmega328));
    // Cancel is set on the first UI pump, before any EEPROM byte is written.
    r.ui.onPump = [](RecordingUserPort& ui) { ui.cancel = true; };
    const auto result =
        ops::eepromWriteCommand(r.ctx, r.job.processor, r.identity, pattern(100, 0));
    EXPECT_EQ(result.outcome.status, EepromStatus::Cancelled);
    EXPECT_EQ(count(r.wire, "246"), 0);
    EXPECT_FALSE(r.link.isOpen());
}

// ---- the programming run's fuses ----

TEST(ProgrammingGuard, RefusalStopsTheRunBeforeTheErase) {
    Rig r(boxWith(kATmega328));
    r.useFile(makeImage(200, 5));
    // 0x59 clears bit 7 of the 328's high byte, so the run must ask before it erases.
    r.job.fuseHigh = 0x59;  // RSTDISBL programmed
    r.ui.answers = {false};
    // The erase count is saved beforehand so that any erase during the run would show.
    const uint32_t erases = r.target().eraseCount;
    EXPECT_EQ(ops::programTarget(r.ctx, r.job, r.identity, r.settings), ops::ProgramResult::Failed);
    EXPECT_EQ(r.target().eraseCount, erases);
    // Besides the erase count, neither "210" nor "245" may appear on the wire.
    EXPECT_EQ(count(r.wire, "210"), 0);
    EXPECT_EQ(count(r.wire, "245"), 0);
    EXPECT_EQ(r.target().fuseHigh, 0xD9);
    EXPECT_FALSE(r.link.isOpen());
}

TEST(ProgrammingGuard, ConfirmedOrHarmlessFusesRunAsBefore) {
    Rig asked(boxWith(kATmega328));
    asked.useFile(makeImage(200, 5));
    asked.job.fuseHigh = 0x59;
    // With a Yes, the run completes and the risky high byte reaches the target.
    asked.ui.answers = {true};
    EXPECT_EQ(ops::programTarget(asked.ctx, asked.job, asked.identity, asked.settings),
              ops::ProgramResult::Success);
    EXPECT_EQ(asked.target().fuseHigh, 0x59);

    // A crystal where the chip runs on its RC oscillator: told, not asked.
    Rig crystal(boxWith(kATmega328));
    crystal.useFile(makeImage(200, 5));
    // Over the target's 0x62, this changes CKSEL from 0010 to 1111, which is told in German
    // because that is the default language.
    crystal.job.fuseLow = 0xFF;
    EXPECT_EQ(ops::programTarget(crystal.ctx, crystal.job, crystal.identity, crystal.settings),
              ops::ProgramResult::Success);
    EXPECT_THAT(crystal.ui.texts(RecordingUserPort::Event::Kind::Question), ::testing::IsEmpty());
    EXPECT_THAT(crystal.ui.statuses(),
                ::testing::Contains("Achtung, der Takt wechselt: CKSEL 0010 (interner Oszillator) "
                                    "--> CKSEL 1111 (externer Takt oder Quarz)"));
    EXPECT_EQ(crystal.target().fuseLow, 0xFF);
}

// A job for an ATmega328 whose low byte 0xFF is a crystal there; on the
// ATtiny13 on the connector it unprograms SPIEN. The run asks, and a No
// stops it before the erase.
TEST(ProgrammingGuard, TheRunJudgesTheChipOnTheConnector) {
    Rig r(boxWith(kATtiny13));
    r.useFile(makeImage(200, 5));
    // The job names a 328, but the box carries an ATtiny13. The guard table flags 0xFF in that
    // chip's low byte as SPIEN unprogrammed.
    r.job.processor = kATmega328;
    r.job.fuseLow = 0xFF;
    r.job.fuseHigh = 0xD9;
    r.job.fuseExtended = 0xFF;
    r.ui.answers = {false};
    const uint32_t erases = r.target().eraseCount;
    EXPECT_EQ(ops::programTarget(r.ctx, r.job, r.identity, r.settings), ops::ProgramResult::Failed);
    const auto questions = r.ui.texts(RecordingUserPort::Event::Kind::Question);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("SPIEN"), std::string::npos);
    EXPECT_EQ(r.target().eraseCount, erases);
    // The low byte keeps 0x62 because the No stopped the run before anything was written.
    EXPECT_EQ(r.target().fuseLow, 0x62);
}

// The command line leaves the settings' fuses unwritten when no source
// gave them; the window writes them as ever.
TEST(ProgrammingGuard, SettingsFusesOnlyWhenTheRunIsToldTo) {
    // The run is done with settingsFuses on and then off. The job's fuse bytes differ from the
    // factory 0xD9 and 0xFF so that the two outcomes can be told apart.
    for (const bool settingsFuses : {true, false}) {
        Rig r(boxWith(kATmega328));
        r.useFile(makeImage(200, 5));
        r.job.fuseLow = 0xE2;
        r.job.fuseHigh = 0xD1;
        r.job.fuseExtended = 0xFD;
        ops::ProgramOptions options;
        options.settingsFuses = settingsFuses;
        EXPECT_EQ(ops::programTarget(r.ctx, r.job, r.identity, r.settings, options),
                  ops::ProgramResult::Success);
        // When settingsFuses is off, the target keeps its factory high byte 0xD9 and extended byte
        // 0xFF.
        EXPECT_EQ(r.target().fuseHigh, settingsFuses ? 0xD1 : 0xD9) << settingsFuses;
        EXPECT_EQ(r.target().fuseExt, settingsFuses ? 0xFD : 0xFF) << settingsFuses;
    }
}

}  // namespace
}  // namespace zembo::testing
