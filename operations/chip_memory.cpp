#include "operations/chip_memory.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <optional>

#include "core/processors.h"
#include "operations/chip_memory_texts.h"
#include "operations/guards.h"
#include "operations/programming_texts.h"
#include "operations/pump_during_waits.h"
#include "operations/signature.h"
#include "protocol/raw_instructions.h"

namespace zembo::ops {

namespace {

constexpr FuseByte kAllBytes[] = {FuseByte::Low, FuseByte::High, FuseByte::Extended,
                                  FuseByte::Lock};

// CKSEL choices that run the chip from its own oscillators (calibrated RC,
// watchdog oscillator, the PLL fed by the RC), one bit per CKSEL value, from
// the data sheets' clock tables; the clock warning names a choice internal
// or external by them. Chips without a row (ATmega103, ATmega161) have no
// internal oscillator at all: every CKSEL value needs the board's clock.
struct InternalClocks {
    int32_t code;
    uint16_t values;
};
constexpr uint16_t values(std::initializer_list<int> list) {
    uint16_t v = 0;
    for (int i : list) {
        v = static_cast<uint16_t>(v | (1u << i));
    }
    return v;
}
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

bool isClassic(int32_t code) {
    return zembo::isClassic(code) || chipMemories(code) == nullptr;
}

// Lock bits LB1/LB2: mode 2 (LB1 programmed) stops programming, mode 3 also
// verification; both stop EEPROM writes, mode 3 stops reads.
bool lockForbidsReading(uint8_t lock) {
    return (lock & 0x03) == 0x00 || (lock & 0x03) == 0x01;
}
bool lockForbidsWriting(uint8_t lock) {
    return (lock & 0x03) != 0x03;
}

}  // namespace

std::optional<uint8_t>& FuseSet::operator[](FuseByte byte) {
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
    constexpr Check checks[] = {
        {"SPIEN", false, Msg::MemRiskSpien},
        {"RSTDISBL", true, Msg::MemRiskRstdisbl},
        {"DWEN", true, Msg::MemRiskDwen},
    };
    for (const auto& check : checks) {
        const FuseBit* bit = findBit(*chip, check.bit);
        if (!bit || !hasByte(*chip, bit->byte)) {
            continue;
        }
        const auto value = wanted[bit->byte];
        if (value && programmed(*bit, *value) == check.dangerWhenProgrammed) {
            risk(check.bit, check.what);
        }
    }
    return risks;
}

std::string lockoutQuestion(Language language, const std::vector<LockoutRisk>& risks) {
    std::string text = say(language, Msg::MemQuestionHead);
    for (const auto& risk : risks) {
        text += "\n- " + (language == Language::English ? risk.english : risk.german);
    }
    text += "\n" + say(language, Msg::MemQuestionTail);
    return text;
}

bool confirmLockout(OpContext& ctx, const std::vector<LockoutRisk>& risks) {
    if (risks.empty()) {
        return true;
    }
    return ctx.ui.askLockout(lockoutQuestion(ctx.state().settings.language, risks));
}

namespace {

// "CKSEL 0010 (internal oscillator)": the value as the data sheets write it
// and where that clock comes from.
std::string clockChoice(Language language, int32_t code, int cksel) {
    std::string bits;
    for (int i = 3; i >= 0; --i) {
        bits += (cksel & (1 << i)) ? '1' : '0';
    }
    const auto row = std::find_if(std::begin(kInternalClocks), std::end(kInternalClocks),
                                  [&](const InternalClocks& c) { return c.code == code; });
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
    const auto now = current.low ? ckselOf(*chip, *current.low) : std::nullopt;
    if (now == next) {
        return {};
    }
    const std::string before = now ? clockChoice(language, code, *now) : "?";
    return say(language, Msg::MemClockChange, {before, clockChoice(language, code, *next)});
}

int32_t processorOnConnector(BoxProtocol& box, int32_t PROZTYP) {
    return readTargetSignature(box).processor.value_or(PROZTYP);
}

// ---- inside an exchange ----

FuseSet readFusesOnLink(BoxProtocol& box, int32_t code) {
    FuseSet values;
    const ChipMemories* chip = chipMemories(code);
    if (!chip) {
        return values;
    }
    RawInstructions raw(box);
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
        return outcome;
    }
    RawInstructions raw(box);
    // The lock byte last: once it is set, a chip may refuse the fuse writes.
    for (FuseByte byte : kAllBytes) {
        if (wanted[byte] && hasByte(*chip, byte)) {
            writeFuseByte(raw, byte, *wanted[byte]);
        }
    }
    outcome.ok = true;
    for (FuseByte byte : kAllBytes) {
        if (!wanted[byte] || !hasByte(*chip, byte)) {
            continue;
        }
        const int32_t v = readFuseByte(raw, byte);
        if (v >= 0) {
            outcome.after[byte] = static_cast<uint8_t>(v);
        }
        // Lock bits only ever go from 1 to 0 and unused bits read as the chip
        // likes: compare the bits the table names, for the lock byte.
        uint8_t mask = 0xFF;
        if (byte == FuseByte::Lock) {
            mask = 0;
            for (const auto& bit : bitsOf(*chip, FuseByte::Lock)) {
                mask = static_cast<uint8_t>(mask | bit.mask);
            }
        }
        if (outcome.ok && (v < 0 || ((v ^ *wanted[byte]) & mask) != 0)) {
            outcome.ok = false;
            outcome.mismatch = byte;
        }
    }
    return outcome;
}

namespace {

// The lock byte says whether the EEPROM may be read (or written); -1 when
// the box gave no answer.
int32_t readLock(BoxProtocol& box) {
    RawInstructions raw(box);
    return readFuseByte(raw, FuseByte::Lock);
}

// Progress every 16 bytes and at the end; true when the user cancelled.
bool progressAt(UserPort& ui, uint32_t address, bool force = false) {
    if (force || address % 16 == 0) {
        ui.progress(static_cast<int32_t>(address));
        ui.pump();
        return ui.cancelRequested();
    }
    return false;
}

// Reads `count` EEPROM bytes from address 0, a window of reads on its way
// at a time (the box answers them in order and its receive buffer holds far
// more), and hands each to `take`; `take` false ends with Mismatch there.
// Progress and cancel between windows.
constexpr uint32_t kReadWindow = 64;
EepromOutcome readRange(OpContext& ctx, RawInstructions& raw, uint32_t count,
                        const std::function<bool(uint32_t, uint8_t)>& take) {
    ctx.ui.progressRange(0, static_cast<int32_t>(count));
    for (uint32_t first = 0; first < count; first += kReadWindow) {
        if (progressAt(ctx.ui, first, true)) {
            return {EepromStatus::Cancelled, first};
        }
        const uint32_t end = std::min(count, first + kReadWindow);
        for (uint32_t a = first; a < end; ++a) {
            sendEepromRead(raw, a);
        }
        std::optional<uint32_t> differs;
        for (uint32_t a = first; a < end; ++a) {
            const int32_t v = raw.reply();
            if (v < 0) {
                return {EepromStatus::NoAnswer, a};
            }
            if (!differs && !take(a, static_cast<uint8_t>(v))) {
                differs = a;
            }
        }
        if (differs) {
            return {EepromStatus::Mismatch, *differs};
        }
    }
    progressAt(ctx.ui, count, true);
    return {};
}

}  // namespace

EepromOutcome readEepromOnLink(OpContext& ctx, int32_t code, std::vector<uint8_t>& out) {
    const ChipMemories* chip = isClassic(code) ? nullptr : chipMemories(code);
    if (!chip) {
        return {EepromStatus::Classic, 0};
    }
    const int32_t lock = readLock(ctx.box);
    if (lock < 0) {
        return {EepromStatus::NoAnswer, 0};
    }
    if (lockForbidsReading(static_cast<uint8_t>(lock))) {
        return {EepromStatus::Locked, 0};
    }
    out.assign(chip->eepromBytes, 0xFF);
    RawInstructions raw(ctx.box);
    const EepromOutcome outcome =
        readRange(ctx, raw, chip->eepromBytes, [&](uint32_t a, uint8_t v) {
            out[a] = v;
            return true;
        });
    if (outcome.status != EepromStatus::Ok) {
        out.clear();
    }
    return outcome;
}

namespace {

// Writes run after run of EEPROM bytes at the chip's pace; the steps of
// writeEepromOnLink. Each step gives an outcome only when it ends the write.
class EepromWriter {
  public:
    EepromWriter(OpContext& ctx, int32_t code, std::span<const uint8_t> data, uint32_t base)
        : link_(ctx.link()),
          raw_(ctx.box),
          data_(data),
          base_(base),
          writeMs_((eepromWriteMicros(code) + 999) / 1000),
          // A byte gets a few write times to read back; a box that already
          // waited for the chip before its reply makes the first poll the
          // last.
          pollLimitMs_(4 * static_cast<int64_t>(writeMs_) + 10) {}

    // A byte of 0xFF at `a`. The chip reads 0xFF while it writes, so 0xFF
    // cannot be polled: skip it when the byte is erased already, else wait
    // it out.
    std::optional<EepromOutcome> erasedByte(uint32_t a) {
        const uint32_t at = base_ + a;
        const int32_t now = readEepromByte(raw_, at);
        if (now < 0) {
            return EepromOutcome{EepromStatus::NoAnswer, at};
        }
        if (now != 0xFF) {
            if (!writeEepromByte(raw_, at, 0xFF)) {
                return EepromOutcome{EepromStatus::NoAnswer, at};
            }
            link_.delayMs(static_cast<uint16_t>(writeMs_));
            const int32_t back = readEepromByte(raw_, at);
            if (back != 0xFF) {
                return EepromOutcome{back < 0 ? EepromStatus::NoAnswer : EepromStatus::Mismatch,
                                     at};
            }
        }
        return std::nullopt;
    }

    // The end of the run of bytes from `a` that goes out at once: up to the
    // window's size, stopping before a 0xFF byte.
    uint32_t runEnd(uint32_t a) const {
        uint32_t end = a;
        while (end < data_.size() && end - a < kWriteWindow && data_[end] != 0xFF) {
            ++end;
        }
        return end;
    }

    // A run of bytes goes out at once, each write with its first poll
    // right behind it: a box that waits for the chip before it answers a
    // write answers the poll with the new byte, and the bytes travel
    // while the chip writes. A box that answers at once would pass a
    // following write to a chip still busy, which drops it: the byte's
    // poll then never shows it, and the byte is written once more on
    // its own.
    std::optional<EepromOutcome> run(uint32_t a, uint32_t end) {
        for (uint32_t i = a; i < end; ++i) {
            sendEepromWrite(raw_, base_ + i, data_[i]);
            sendEepromRead(raw_, base_ + i);
        }
        std::vector<int32_t> backs;
        for (uint32_t i = a; i < end; ++i) {
            const int32_t written = raw_.reply();
            const int32_t back = written < 0 ? -1 : raw_.reply();
            if (back < 0) {
                return EepromOutcome{EepromStatus::NoAnswer, base_ + i};
            }
            backs.push_back(back);
        }
        for (uint32_t i = a; i < end; ++i) {
            const uint8_t d = data_[i];
            int32_t back = pollUntil(base_ + i, backs[i - a]);
            if (back >= 0 && back != d) {
                if (!writeEepromByte(raw_, base_ + i, d)) {
                    return EepromOutcome{EepromStatus::NoAnswer, base_ + i};
                }
                back = pollUntil(base_ + i, readEepromByte(raw_, base_ + i));
            }
            if (back < 0) {
                return EepromOutcome{EepromStatus::NoAnswer, base_ + i};
            }
            if (back != d) {
                return EepromOutcome{EepromStatus::Mismatch, base_ + i};
            }
        }
        return std::nullopt;
    }

  private:
    // Also a count, for a clock that does not move while nothing waits.
    static constexpr int kMaxPolls = 1000;
    // Writes on their way at once: each with its poll is at most 11 bytes,
    // well inside the box's receive buffer.
    static constexpr uint32_t kWriteWindow = 8;

    // Polls byte `at` while it reads 0xFF (the chip still writing), for at
    // most its time; the last value read, -1 when the box fell silent.
    int32_t pollUntil(uint32_t at, int32_t back) {
        const int64_t deadline = link_.clock().nowMs() + pollLimitMs_;
        for (int polls = 0; back == 0xFF; ++polls) {
            if (link_.clock().nowMs() >= deadline || polls >= kMaxPolls) {
                break;
            }
            back = readEepromByte(raw_, at);
        }
        return back;
    }

    Link& link_;
    RawInstructions raw_;
    std::span<const uint8_t> data_;
    // Where data_[0] goes in the chip's EEPROM.
    uint32_t base_;
    uint32_t writeMs_;
    int64_t pollLimitMs_;
};

}  // namespace

EepromOutcome writeEepromOnLink(OpContext& ctx, int32_t code, std::span<const uint8_t> data,
                                uint32_t base) {
    const ChipMemories* chip = isClassic(code) ? nullptr : chipMemories(code);
    if (!chip) {
        return {EepromStatus::Classic, 0};
    }
    if (base > chip->eepromBytes || data.size() > chip->eepromBytes - base) {
        return {EepromStatus::TooLarge, chip->eepromBytes};
    }
    const int32_t lock = readLock(ctx.box);
    if (lock < 0) {
        return {EepromStatus::NoAnswer, 0};
    }
    if (lockForbidsWriting(static_cast<uint8_t>(lock))) {
        return {EepromStatus::Locked, 0};
    }
    const auto size = static_cast<uint32_t>(data.size());
    ctx.ui.progressRange(0, static_cast<int32_t>(size));
    EepromWriter writer(ctx, code, data, base);
    uint32_t a = 0;
    while (a < size) {
        if (progressAt(ctx.ui, a, true)) {
            return {EepromStatus::Cancelled, base + a};
        }
        if (data[a] == 0xFF) {
            if (const auto ended = writer.erasedByte(a)) {
                return *ended;
            }
            ++a;
            continue;
        }
        const uint32_t end = writer.runEnd(a);
        if (const auto ended = writer.run(a, end)) {
            return *ended;
        }
        a = end;
    }
    progressAt(ctx.ui, size, true);
    return {};
}

EepromOutcome verifyEepromOnLink(OpContext& ctx, int32_t code, std::span<const uint8_t> data) {
    const ChipMemories* chip = isClassic(code) ? nullptr : chipMemories(code);
    if (chip && data.size() > chip->eepromBytes) {
        return {EepromStatus::TooLarge, chip->eepromBytes};
    }
    if (!chip) {
        return {EepromStatus::Classic, 0};
    }
    const int32_t lock = readLock(ctx.box);
    if (lock < 0) {
        return {EepromStatus::NoAnswer, 0};
    }
    if (lockForbidsReading(static_cast<uint8_t>(lock))) {
        return {EepromStatus::Locked, 0};
    }
    RawInstructions raw(ctx.box);
    std::optional<uint8_t> found;
    EepromOutcome outcome =
        readRange(ctx, raw, static_cast<uint32_t>(data.size()), [&](uint32_t a, uint8_t v) {
            if (v != data[a]) {
                found = v;
            }
            return !found;
        });
    if (outcome.status == EepromStatus::Mismatch) {
        outcome.found = found;
    }
    return outcome;
}

// ---- whole commands ----

namespace {

// Opens the link, identifies the box, enters programming mode and runs
// `work`; closes the link. The error boxes of the frame are shown here.
CommandStatus targetFrame(OpContext& ctx, const std::function<CommandStatus()>& work) {
    PumpDuringWaits pumping(ctx);
    State& st = ctx.state();
    UserPort& ui = ctx.ui;
    ui.status("");
    ui.clearCancel();
    if (isClassic(st.job.processor)) {
        ui.error(say(st.settings.language, Msg::MemClassicOnly));
        return CommandStatus::Refused;
    }
    OpenLink open(ctx);
    if (!ctx.box.TESTPROGRAMMERREADY(ctx.state().identity)) {
        ui.error(say(st.settings.language, Msg::NoConnectionCheckPort));
        return CommandStatus::NoProgrammer;
    }
    if (!ctx.box.INITPROGMODE(ctx.state().identity)) {
        ui.error(say(st.settings.language, Msg::MemNoTarget));
        return CommandStatus::NoTarget;
    }
    BusyCursor cursor(ui);
    return work();
}

// Tells the user what went wrong with an EEPROM pass.
CommandStatus reportEeprom(OpContext& ctx, const EepromOutcome& outcome, Msg okText) {
    const Language lang = ctx.state().settings.language;
    switch (outcome.status) {
        case EepromStatus::Ok:
            ctx.ui.status(say(lang, okText));
            return CommandStatus::Ok;
        case EepromStatus::Cancelled:
            ctx.ui.status(say(lang, Msg::MemCancelled), StatusLook::RedText);
            return CommandStatus::Failed;
        case EepromStatus::NoAnswer:
            ctx.ui.error(say(lang, Msg::MemNoAnswer));
            return CommandStatus::Failed;
        case EepromStatus::Mismatch:
            ctx.ui.error(eepromMismatchText(lang, outcome.address));
            return CommandStatus::Failed;
        case EepromStatus::Locked:
            ctx.ui.error(say(lang, Msg::MemEepromLocked));
            return CommandStatus::Failed;
        case EepromStatus::Classic:
            ctx.ui.error(say(lang, Msg::MemClassicOnly));
            return CommandStatus::Refused;
        case EepromStatus::TooLarge:
            break;
    }
    ctx.ui.error(eepromSizeProblem(lang, ctx.state().job.processor, outcome.address + 1u));
    return CommandStatus::Refused;
}

}  // namespace

FusesReadResult fusesReadCommand(OpContext& ctx) {
    FusesReadResult result;
    result.status = targetFrame(ctx, [&] {
        const State& st = ctx.state();
        result.values = readFusesOnLink(ctx.box, st.job.processor);
        const ChipMemories* chip = chipMemories(st.job.processor);
        for (FuseByte byte : kAllBytes) {
            if (hasByte(*chip, byte) && !result.values[byte]) {
                ctx.ui.error(say(st.settings.language, Msg::MemNoAnswer));
                return CommandStatus::Failed;
            }
        }
        ctx.ui.status(say(st.settings.language, Msg::MemFusesRead));
        return CommandStatus::Ok;
    });
    return result;
}

FusesWriteResult fusesWriteCommand(OpContext& ctx, const FuseSet& wanted) {
    FusesWriteResult result;
    const State& st = ctx.state();
    result.status = targetFrame(ctx, [&] {
        // The guard judges the chip that is there: another chip than the
        // job's has its bits elsewhere.
        const int32_t chip = processorOnConnector(ctx.box, st.job.processor);
        result.before = readFusesOnLink(ctx.box, chip);
        if (!confirmLockout(ctx, lockoutRisks(chip, wanted))) {
            ctx.ui.status(say(st.settings.language, Msg::MemNotWritten), StatusLook::RedText);
            return CommandStatus::Refused;
        }
        const std::string clock =
            clockChangeWarning(st.settings.language, chip, wanted, result.before);
        const FuseWriteOutcome w = writeFusesOnLink(ctx.box, chip, wanted);
        result.after = w.after;
        if (!w.ok) {
            const FuseByte byte = w.mismatch.value_or(FuseByte::Low);
            const auto read = w.after[byte];
            ctx.ui.error(fuseMismatchText(st.settings.language, fuseByteName(byte),
                                          wanted[byte].value_or(0), read ? *read : -1));
            return CommandStatus::Failed;
        }
        ctx.ui.status(say(st.settings.language, Msg::MemFusesWritten));
        // Last, so that the window's status line keeps it.
        if (!clock.empty()) {
            ctx.ui.warning(clock);
        }
        return CommandStatus::Ok;
    });
    return result;
}

std::string eepromSizeProblem(Language language, int32_t code, std::size_t bytes) {
    if (isClassic(code)) {
        return say(language, Msg::MemClassicOnly);
    }
    const ChipMemories* chip = chipMemories(code);
    if (bytes > chip->eepromBytes) {
        return eepromTooLargeText(language, bytes, processorName(code), chip->eepromBytes);
    }
    return {};
}

EepromCommandResult eepromReadCommand(OpContext& ctx, std::vector<uint8_t>& out) {
    EepromCommandResult result;
    result.status = targetFrame(ctx, [&] {
        ctx.ui.status(say(ctx.state().settings.language, Msg::MemEepromReading));
        result.outcome = readEepromOnLink(ctx, ctx.state().job.processor, out);
        return reportEeprom(ctx, result.outcome, Msg::MemEepromRead);
    });
    return result;
}

namespace {

// The frame of an EEPROM pass over `data`: refused before the link opens
// when the data cannot fit the chip, else `pass` runs on the target and its
// outcome is told.
EepromCommandResult eepromPass(OpContext& ctx, std::span<const uint8_t> data, Msg working, Msg done,
                               bool cancellable, const std::function<EepromOutcome()>& pass) {
    EepromCommandResult result;
    const std::string tooLarge =
        eepromSizeProblem(ctx.state().settings.language, ctx.state().job.processor, data.size());
    if (!tooLarge.empty()) {
        ctx.ui.error(tooLarge);
        result.status = CommandStatus::Refused;
        return result;
    }
    result.status = targetFrame(ctx, [&] {
        ctx.ui.status(say(ctx.state().settings.language, working));
        if (cancellable) {
            ctx.ui.cancelAvailable(true);
        }
        result.outcome = pass();
        if (cancellable) {
            ctx.ui.cancelAvailable(false);
        }
        return reportEeprom(ctx, result.outcome, done);
    });
    return result;
}

}  // namespace

EepromCommandResult eepromWriteCommand(OpContext& ctx, std::span<const uint8_t> data) {
    return eepromPass(ctx, data, Msg::MemEepromWriting, Msg::MemEepromWritten, true,
                      [&] { return writeEepromOnLink(ctx, ctx.state().job.processor, data); });
}

EepromCommandResult eepromVerifyCommand(OpContext& ctx, std::span<const uint8_t> data) {
    return eepromPass(ctx, data, Msg::MemEepromChecking, Msg::MemEepromEqual, false,
                      [&] { return verifyEepromOnLink(ctx, ctx.state().job.processor, data); });
}

bool guardProgrammingFuses(OpContext& ctx, const FuseSet& wanted) {
    const State& st = ctx.state();
    if (isClassic(st.job.processor) || wanted == FuseSet{}) {
        return true;
    }
    const int32_t chip = processorOnConnector(ctx.box, st.job.processor);
    if (!confirmLockout(ctx, lockoutRisks(chip, wanted))) {
        return false;
    }
    if (wanted.low) {
        RawInstructions raw(ctx.box);
        FuseSet current;
        if (const int32_t low = readFuseByte(raw, FuseByte::Low); low >= 0) {
            current.low = static_cast<uint8_t>(low);
        }
        if (const std::string clock =
                clockChangeWarning(st.settings.language, chip, wanted, current);
            !clock.empty()) {
            ctx.ui.warning(clock);
        }
    }
    return true;
}

}  // namespace zembo::ops
