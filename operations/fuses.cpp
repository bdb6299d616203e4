/*
 * Reads, guards and writes an AVR chip's fuse and lock bytes through the box's raw instructions.
 * The chip's fuse table (chipMemories, findBit, hasByte) tells which bytes and named bits exist.
 * lockoutRisks and confirmLockout decide whether the user must approve settings that cut off
 * serial programming. clockChangeWarning only describes a CKSEL change, comparing the wanted low
 * byte with the current one. writeFusesOnLink writes the given bytes in kAllBytes order and reads
 * each one back to compare; the whole commands wrap reading and writing in targetFrame, and
 * guardProgrammingFuses applies the same guard and warning to the programming run's fuses.
 */
#include "operations/fuses.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "core/processors.h"
#include "operations/chip_memory_texts.h"
#include "operations/signature.h"
#include "operations/target_frame.h"
#include "protocol/raw_instructions.h"

namespace zembo::ops {

namespace {

// Fuse bytes in write order with the lock byte last. lockoutRisks relies on Lock being the final
// entry when it stops at end() - 1.
constexpr FuseByte kAllBytes[] = {FuseByte::Low, FuseByte::High, FuseByte::Extended,
                                  FuseByte::Lock};

// CKSEL choices that run the chip from its own oscillators (calibrated RC,
// watchdog oscillator, the PLL fed by the RC), one bit per CKSEL value, from
// the data sheets' clock tables; the clock warning names a choice internal
// or external by them. Chips without a row (ATmega103, ATmega161) have no
// internal oscillator at all: every CKSEL value needs the board's clock.
struct InternalClocks {
    int32_t code;
    // Bit n is set when CKSEL value n is one of the chip's own oscillators.
    uint16_t values;
};
// Builds the bit set from a list of CKSEL values, e.g. {2, 3} gives 0b1100 = 12.
constexpr uint16_t values(std::initializer_list<int> list) {
    uint16_t v = 0;
    for (int i : list) {
        v = static_cast<uint16_t>(v | (1u << i));
    }
    return v;
}
// Searched linearly by code; a code missing here makes every CKSEL value count as external.
const InternalClocks kInternalClocks[] = {
    {kATmega8, values({1, 2, 3, 4})},    {kATmega16, values({1, 2, 3, 4})},
    {kATmega8515, values({1, 2, 3, 4})}, {kATmega32, values({1, 2, 3, 4})},
    {kATmega64, values({1, 2, 3, 4})},   {kATmega128, values({1, 2, 3, 4})},
    {kATmega323, values({1, 2, 3, 4})},  {kAT90PWM3, values({2, 3})},
    {kAT90PWM316, values({2, 3})},       {kATmega164, values({2, 3})},
    {kATmega324, values({2, 3})},        {kAT90CAN128, values({2})},
    {kATmega328, values({2, 3})},        {kATtiny2313, values({2, 4, 6})},
    {kATtiny13, values({1, 2, 3})},      {kATtiny45, values({1, 2, 3, 4})},
    {kATtiny25, values({1, 2, 3, 4})},   {kATtiny44, values({2, 4})},
    {kATtiny24, values({2, 4})},
};

// The CKSEL value in a low fuse byte: the bits called CKSEL0..3 (SUT_CKSEL0..3
// on the chips that number start-up and clock together).
std::optional<int> ckselOf(const ChipMemories& chip, uint8_t low) {
    int value = 0;
    bool any = false;
    // Builds the value bit by bit from the table's masks. With CKSEL1 and CKSEL3 reading 1 in low,
    // value is 0b1010 = 10. A bit the table places in another byte is ignored, and nullopt means
    // none of the four is in the low byte.
    for (int i = 0; i < 4; ++i) {
        const std::string a = "CKSEL" + std::to_string(i);
        const FuseBit* bit = findBit(chip, a);
        if (!bit) {
            bit = findBit(chip, "SUT_" + a);
        }
        if (bit && bit->byte == FuseByte::Low) {
            any = true;
            if (low & bit->mask) {
                value |= 1 << i;
            }
        }
    }
    return any ? std::optional<int>(value) : std::nullopt;
}

// True when the named bit is programmed (0) in `value`.
bool programmed(const FuseBit& bit, uint8_t value) {
    return (value & bit.mask) == 0;
}

}  // namespace

std::optional<uint8_t>& FuseSet::operator[](FuseByte byte) {
    // The Lock case breaks out to the return after the switch, so every enum value reaches a
    // return.
    switch (byte) {
        case FuseByte::Low:
            return low;
        case FuseByte::High:
            return high;
        case FuseByte::Extended:
            return ext;
        case FuseByte::Lock:
            break;
    }
    return lock;
}

const std::optional<uint8_t>& FuseSet::operator[](FuseByte byte) const {
    // Reuses the non-const overload; the result goes back as a const reference, so nothing is
    // modified through it.
    return const_cast<FuseSet&>(*this)[byte];
}

// ---- the guard ----

std::vector<LockoutRisk> lockoutRisks(int32_t code, const FuseSet& wanted) {
    std::vector<LockoutRisk> risks;
    const ChipMemories* chip = chipMemories(code);
    if (!chip) {
        return risks;
    }
    auto risk = [&](const char* bit, Msg what) {
        risks.push_back({bit, say(Language::German, what), say(Language::English, what)});
    };
    // Without an SPIEN entry, each fuse byte that is given counts toward one shared risk. The
    // range stops before the last entry, so a lock byte alone raises none.
    if (!findBit(*chip, "SPIEN")) {
        const bool anyFuse =
            std::any_of(std::begin(kAllBytes), std::end(kAllBytes) - 1,
                        [&](FuseByte b) { return hasByte(*chip, b) && wanted[b]; });
        if (anyFuse) {
            risk("no SPIEN", Msg::MemRiskNoSpien);
        }
    }
    struct Check {
        const char* bit;
        bool dangerWhenProgrammed;
        Msg what;
    };
    // dangerWhenProgrammed names the risky state: SPIEN when it stays unprogrammed (1), RSTDISBL
    // and DWEN when programmed (0).
    constexpr Check checks[] = {
        {"SPIEN", false, Msg::MemRiskSpien},
        {"RSTDISBL", true, Msg::MemRiskRstdisbl},
        {"DWEN", true, Msg::MemRiskDwen},
    };
    for (const auto& check : checks) {
        const FuseBit* bit = findBit(*chip, check.bit);
        // Skips bits the table lacks and bytes the chip lacks; a byte missing from wanted fails
        // the value test below.
        if (!bit || !hasByte(*chip, bit->byte)) {
            continue;
        }
        const auto value = wanted[bit->byte];
        // With a mask of 0x80 and a wanted byte of 0x5F, the bit is 0, so programmed is true; for
        // RSTDISBL that matches dangerWhenProgrammed and counts as a risk.
        if (value && programmed(*bit, *value) == check.dangerWhenProgrammed) {
            risk(check.bit, check.what);
        }
    }
    return risks;
}

std::string lockoutQuestion(Language language, const std::vector<LockoutRisk>& risks) {
    std::string text = say(language, Msg::MemQuestionHead);
    for (const auto& risk : risks) {
        // Each risk goes on its own line after the head, in the English text only when English is
        // asked for and in German otherwise.
        text += "\n- " + (language == Language::English ? risk.english : risk.german);
    }
    text += "\n" + say(language, Msg::MemQuestionTail);
    return text;
}

bool confirmLockout(OpContext& ctx, const std::vector<LockoutRisk>& risks) {
    if (risks.empty()) {
        return true;
    }
    return ctx.ui.askLockout(lockoutQuestion(ctx.language(), risks));
}

namespace {

// "CKSEL 0010 (internal oscillator)": the value as the data sheets write it
// and where that clock comes from.
std::string clockChoice(Language language, int32_t code, int cksel) {
    std::string bits;
    // Writes the four bits most significant first, e.g. a cksel of 2 gives "0010".
    for (int i = 3; i >= 0; --i) {
        bits += (cksel & (1 << i)) ? '1' : '0';
    }
    const auto row = std::find_if(std::begin(kInternalClocks), std::end(kInternalClocks),
                                  [&](const InternalClocks& c) { return c.code == code; });
    // A value counts as internal only when the chip has a row and that row's bit for this value is
    // set.
    const bool internal = row != std::end(kInternalClocks) && (row->values & (1u << cksel));
    return "CKSEL " + bits + " (" +
           say(language, internal ? Msg::MemClockInternal : Msg::MemClockExternal) + ")";
}

}  // namespace

std::string clockChangeWarning(Language language, int32_t code, const FuseSet& wanted,
                               const FuseSet& current) {
    const ChipMemories* chip = chipMemories(code);
    if (!chip || !wanted.low || !hasByte(*chip, FuseByte::Low)) {
        return {};
    }
    const auto next = ckselOf(*chip, *wanted.low);
    if (!next) {
        return {};
    }
    // An unknown current byte leaves now empty, which never equals a known next, so the warning
    // then names "?" as the old choice.
    const auto now = current.low ? ckselOf(*chip, *current.low) : std::nullopt;
    if (now == next) {
        return {};
    }
    const std::string before = now ? clockChoice(language, code, *now) : "?";
    return say(language, Msg::MemClockChange, {before, clockChoice(language, code, *next)});
}

int32_t processorOnConnector(BoxProtocol& box, int32_t processor) {
    // Falls back to the given processor when the signature names none.
    return readTargetSignature(box).processor.value_or(processor);
}

uint8_t lockBitsMask(const ChipMemories& chip) {
    uint8_t mask = 0;
    // ORs the masks of all the table's lock bits, e.g. bits 0x01 and 0x02 give 0x03.
    for (const auto& bit : bitsOf(chip, FuseByte::Lock)) {
        mask = static_cast<uint8_t>(mask | bit.mask);
    }
    return mask;
}

// ---- inside an exchange ----

FuseSet readFusesOnLink(BoxProtocol& box, int32_t code) {
    FuseSet values;
    const ChipMemories* chip = chipMemories(code);
    if (!chip) {
        return values;
    }
    RawInstructions raw(box);
    // Only bytes the chip has are asked for; a negative result means no answer and leaves that
    // byte empty.
    for (FuseByte byte : kAllBytes) {
        if (hasByte(*chip, byte)) {
            const int32_t v = readFuseByte(raw, byte);
            if (v >= 0) {
                values[byte] = static_cast<uint8_t>(v);
            }
        }
    }
    return values;
}

FuseWriteOutcome writeFusesOnLink(BoxProtocol& box, int32_t code, const FuseSet& wanted) {
    FuseWriteOutcome outcome;
    const ChipMemories* chip = chipMemories(code);
    if (!chip) {
        // An unknown code returns ok false with no mismatch named and nothing written.
        return outcome;
    }
    RawInstructions raw(box);
    // The lock byte last: once it is set, a chip may refuse the fuse writes.
    for (FuseByte byte : kAllBytes) {
        if (wanted[byte] && hasByte(*chip, byte)) {
            writeFuseByte(raw, byte, *wanted[byte]);
        }
    }
    // ok starts true and only the first failing byte is recorded; later bytes are still read back
    // into after.
    outcome.ok = true;
    for (FuseByte byte : kAllBytes) {
        if (!wanted[byte] || !hasByte(*chip, byte)) {
            continue;
        }
        const int32_t v = readFuseByte(raw, byte);
        if (v >= 0) {
            outcome.after[byte] = static_cast<uint8_t>(v);
        }
        // Of the lock byte, only the bits the table names.
        const uint8_t mask = byte == FuseByte::Lock ? lockBitsMask(*chip) : 0xFF;
        // A negative read is a mismatch. Otherwise XOR and the mask decide: wanted 0xFC, read
        // 0x3C, mask 0x3F give 0xC0 & 0x3F = 0, so the bytes count as equal.
        if (outcome.ok && (v < 0 || ((v ^ *wanted[byte]) & mask) != 0)) {
            outcome.ok = false;
            outcome.mismatch = byte;
        }
    }
    return outcome;
}

// ---- whole commands ----

FusesReadResult fusesReadCommand(OpContext& ctx, int32_t processor, BoxIdentity& identity) {
    FusesReadResult result;
    result.status = targetFrame(ctx, processor, identity, [&] {
        result.values = readFusesOnLink(ctx.box, processor);
        const ChipMemories* chip = chipMemories(processor);
        for (FuseByte byte : kAllBytes) {
            // Any byte the chip has that came back empty fails the whole read.
            if (hasByte(*chip, byte) && !result.values[byte]) {
                ctx.ui.error(say(ctx.language(), Msg::MemNoAnswer));
                return CommandStatus::Failed;
            }
        }
        ctx.ui.status(say(ctx.language(), Msg::MemFusesRead));
        return CommandStatus::Ok;
    });
    return result;
}

FusesWriteResult fusesWriteCommand(OpContext& ctx, int32_t processor, BoxIdentity& identity,
                                   const FuseSet& wanted) {
    FusesWriteResult result;
    const Language language = ctx.language();
    result.status = targetFrame(ctx, processor, identity, [&] {
        // The guard judges the chip that is there: another chip than the
        // job's has its bits elsewhere.
        const int32_t chip = processorOnConnector(ctx.box, processor);
        result.before = readFusesOnLink(ctx.box, chip);
        if (!confirmLockout(ctx, lockoutRisks(chip, wanted))) {
            ctx.ui.status(say(language, Msg::MemNotWritten), StatusLook::RedText);
            return CommandStatus::Refused;
        }
        // Built before the write from the bytes read before it, but shown only after the write has
        // succeeded.
        const std::string clock = clockChangeWarning(language, chip, wanted, result.before);
        const FuseWriteOutcome w = writeFusesOnLink(ctx.box, chip, wanted);
        result.after = w.after;
        if (!w.ok) {
            // Low stands in when no byte was named, which happens when the chip's table is
            // unknown.
            const FuseByte byte = w.mismatch.value_or(FuseByte::Low);
            const auto read = w.after[byte];
            // The read-back value is -1 in the text when the byte gave no answer.
            ctx.ui.error(fuseMismatchText(language, fuseByteName(byte), wanted[byte].value_or(0),
                                          read ? *read : -1));
            return CommandStatus::Failed;
        }
        ctx.ui.status(say(language, Msg::MemFusesWritten));
        // Last, so that the window's status line keeps it.
        if (!clock.empty()) {
            ctx.ui.warning(clock);
        }
        return CommandStatus::Ok;
    });
    return result;
}

bool guardProgrammingFuses(OpContext& ctx, int32_t processor, const FuseSet& wanted) {
    // AT90S codes and an empty wanted set skip the guard without touching the link.
    if (withoutChipMemories(processor) || wanted == FuseSet{}) {
        return true;
    }
    const int32_t chip = processorOnConnector(ctx.box, processor);
    if (!confirmLockout(ctx, lockoutRisks(chip, wanted))) {
        return false;
    }
    if (wanted.low) {
        RawInstructions raw(ctx.box);
        FuseSet current;
        // Only the low byte is read, since the clock warning needs nothing else; a failed read
        // leaves current empty.
        if (const int32_t low = readFuseByte(raw, FuseByte::Low); low >= 0) {
            current.low = static_cast<uint8_t>(low);
        }
        if (const std::string clock = clockChangeWarning(ctx.language(), chip, wanted, current);
            !clock.empty()) {
            ctx.ui.warning(clock);
        }
    }
    return true;
}

}  // namespace zembo::ops
