#pragma once

// The EEPROM of an ATmega or ATtiny through the box's raw instructions:
// read, write and verify it at the chip's own pace, behind its lock bits.
// The classic AT90S codes (< 20) have no EEPROM commands here: they are
// refused with a message that says so. The two levels ("...OnLink" inside an
// exchange, "...Command" whole commands) are those of operations/fuses.h.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "operations/context.h"
#include "operations/target_frame.h"

namespace zembo::ops {

enum class EepromStatus {
    Ok,
    Cancelled,  // the user's cancel request
    NoAnswer,   // the box stopped answering (at `address`)
    Mismatch,   // verify: a byte differs (at `address`); write: it never read back
    Locked,     // the lock bits forbid reading (or writing) the EEPROM
    Classic,    // AT90S or not an ATmega/ATtiny of the catalogue
    TooLarge,   // more bytes than the chip's EEPROM
};
struct EepromOutcome {
    EepromOutcome() = default;
    EepromOutcome(EepromStatus s, uint32_t a, std::optional<uint8_t> f = std::nullopt)
        : status(s), address(a), found(f) {}

    EepromStatus status = EepromStatus::Ok;
    uint32_t address = 0;
    // Mismatch: the byte the chip holds (or read back last) at `address`.
    std::optional<uint8_t> found;
};

// Reads the whole EEPROM of chip `code` into `out` (resized to its size).
// Reads the lock byte first: a chip whose lock bits forbid reading gives
// Locked, not a file of zeros. Progress and cancel through ctx.ui.
EepromOutcome readEepromOnLink(OpContext& ctx, int32_t code, std::vector<uint8_t>& out);
// Writes `data` from address `base` (the bytes below keep what they hold),
// one byte at a time, each at the chip's pace:
// after a write the byte is read until it reads back (data polling), for at
// most a few write times; a 0xFF byte cannot be polled (the chip reads 0xFF
// while busy) and waits the chip's full write time, or is skipped when the
// byte is already 0xFF. A byte that never reads back gives Mismatch at its
// address, so a write is also its own verify.
EepromOutcome writeEepromOnLink(OpContext& ctx, int32_t code, std::span<const uint8_t> data,
                                uint32_t base = 0);
// Compares the EEPROM from address 0 with `data`.
EepromOutcome verifyEepromOnLink(OpContext& ctx, int32_t code, std::span<const uint8_t> data);

// ---- whole commands ----

// Empty when `bytes` fit into the EEPROM of the job's processor; else the message (also
// for the AT90S codes). The command line calls it before opening the link.
std::string eepromSizeProblem(Language language, int32_t code, std::size_t bytes);

struct EepromCommandResult {
    CommandStatus status = CommandStatus::Failed;
    EepromOutcome outcome;
};
// Each on the EEPROM of chip `processor`.
EepromCommandResult eepromReadCommand(OpContext& ctx, int32_t processor, BoxIdentity& identity,
                                      std::vector<uint8_t>& out);
EepromCommandResult eepromWriteCommand(OpContext& ctx, int32_t processor, BoxIdentity& identity,
                                       std::span<const uint8_t> data);
EepromCommandResult eepromVerifyCommand(OpContext& ctx, int32_t processor, BoxIdentity& identity,
                                        std::span<const uint8_t> data);

}  // namespace zembo::ops
