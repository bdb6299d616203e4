#include "operations/eeprom.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "core/chip_memories.h"
#include "core/processors.h"
#include "operations/chip_memory_texts.h"
#include "operations/target_frame.h"
#include "protocol/raw_instructions.h"

namespace zembo::ops {

namespace {

// Lock bits LB1/LB2: mode 2 (LB1 programmed) stops programming, mode 3 also
// verification; both stop EEPROM writes, mode 3 stops reads.
bool lockForbidsReading(uint8_t lock) {
    return (lock & 0x03) == 0x00 || (lock & 0x03) == 0x01;
}
bool lockForbidsWriting(uint8_t lock) {
    return (lock & 0x03) != 0x03;
}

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

// A chip whose lock bits forbid reading gives no true byte, and a box that
// does not answer the lock read cannot be trusted with the rest.
std::optional<EepromOutcome> lockRefusesReading(OpContext& ctx) {
    const int32_t lock = readLock(ctx.box);
    if (lock < 0) {
        return EepromOutcome{EepromStatus::NoAnswer, 0};
    }
    if (lockForbidsReading(static_cast<uint8_t>(lock))) {
        return EepromOutcome{EepromStatus::Locked, 0};
    }
    return std::nullopt;
}

}  // namespace

EepromOutcome readEepromOnLink(OpContext& ctx, int32_t code, std::vector<uint8_t>& out) {
    const ChipMemories* chip = withoutChipMemories(code) ? nullptr : chipMemories(code);
    if (!chip) {
        return {EepromStatus::Classic, 0};
    }
    if (const auto refused = lockRefusesReading(ctx)) {
        return *refused;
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
                if (back < 0) {
                    return EepromOutcome{EepromStatus::NoAnswer, at};
                }
                return EepromOutcome{EepromStatus::Mismatch, at, static_cast<uint8_t>(back)};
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
                return EepromOutcome{EepromStatus::Mismatch, base_ + i, static_cast<uint8_t>(back)};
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
    const ChipMemories* chip = withoutChipMemories(code) ? nullptr : chipMemories(code);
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
    const ChipMemories* chip = withoutChipMemories(code) ? nullptr : chipMemories(code);
    if (chip && data.size() > chip->eepromBytes) {
        return {EepromStatus::TooLarge, chip->eepromBytes};
    }
    if (!chip) {
        return {EepromStatus::Classic, 0};
    }
    if (const auto refused = lockRefusesReading(ctx)) {
        return *refused;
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

// Tells the user what went wrong with an EEPROM pass.
CommandStatus reportEeprom(OpContext& ctx, int32_t processor, const EepromOutcome& outcome,
                           Msg okText) {
    const Language lang = ctx.language();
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
    ctx.ui.error(eepromSizeProblem(lang, processor, outcome.address + 1u));
    return CommandStatus::Refused;
}

}  // namespace

std::string eepromSizeProblem(Language language, int32_t code, std::size_t bytes) {
    if (withoutChipMemories(code)) {
        return say(language, Msg::MemClassicOnly);
    }
    const ChipMemories* chip = chipMemories(code);
    if (bytes > chip->eepromBytes) {
        return eepromTooLargeText(language, bytes, processorName(code), chip->eepromBytes);
    }
    return {};
}

EepromCommandResult eepromReadCommand(OpContext& ctx, int32_t processor, BoxIdentity& identity,
                                      std::vector<uint8_t>& out) {
    EepromCommandResult result;
    result.status = targetFrame(ctx, processor, identity, [&] {
        ctx.ui.status(say(ctx.language(), Msg::MemEepromReading));
        result.outcome = readEepromOnLink(ctx, processor, out);
        return reportEeprom(ctx, processor, result.outcome, Msg::MemEepromRead);
    });
    return result;
}

namespace {

// The frame of an EEPROM pass over `data`: refused before the link opens
// when the data cannot fit the chip, else `pass` runs on the target and its
// outcome is told.
EepromCommandResult eepromPass(OpContext& ctx, int32_t processor, BoxIdentity& identity,
                               std::span<const uint8_t> data, Msg working, Msg done,
                               bool cancellable, const std::function<EepromOutcome()>& pass) {
    EepromCommandResult result;
    const std::string tooLarge = eepromSizeProblem(ctx.language(), processor, data.size());
    if (!tooLarge.empty()) {
        ctx.ui.error(tooLarge);
        result.status = CommandStatus::Refused;
        return result;
    }
    result.status = targetFrame(ctx, processor, identity, [&] {
        ctx.ui.status(say(ctx.language(), working));
        if (cancellable) {
            ctx.ui.cancelAvailable(true);
        }
        result.outcome = pass();
        if (cancellable) {
            ctx.ui.cancelAvailable(false);
        }
        return reportEeprom(ctx, processor, result.outcome, done);
    });
    return result;
}

}  // namespace

EepromCommandResult eepromWriteCommand(OpContext& ctx, int32_t processor, BoxIdentity& identity,
                                       std::span<const uint8_t> data) {
    return eepromPass(ctx, processor, identity, data, Msg::MemEepromWriting, Msg::MemEepromWritten,
                      true, [&] { return writeEepromOnLink(ctx, processor, data); });
}

EepromCommandResult eepromVerifyCommand(OpContext& ctx, int32_t processor, BoxIdentity& identity,
                                        std::span<const uint8_t> data) {
    return eepromPass(ctx, processor, identity, data, Msg::MemEepromChecking, Msg::MemEepromEqual,
                      false, [&] { return verifyEepromOnLink(ctx, processor, data); });
}

}  // namespace zembo::ops
