#pragma once

// Fuses, lock bits and EEPROM of an ATmega or ATtiny through the box's raw
// instructions: read and name the bits, write them behind the lock-out
// guard and read them back, and read, write and verify the EEPROM at the
// chip's own pace. The classic AT90S codes (< 20) keep what they have: these
// commands refuse them with a message that says so.
//
// Two levels, as for the programming run:
//   * "...OnLink" routines work inside an exchange the caller has framed:
//     link open, box identified, target in programming mode (INITPROGMODE).
//     They send, read and report; they show nothing but progress.
//   * "...Command" routines are whole commands in the main-window frame:
//     open the link, identify the box, enter programming mode, do the work,
//     close the link, and tell the user (error boxes, status line) in the
//     user's language.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/chip_memories.h"
#include "operations/context.h"

namespace zembo::ops {

// The three fuse bytes and the lock byte. A byte not given (a write) or
// not read (the chip lacks it, or no answer) is empty.
struct FuseSet {
    std::optional<uint8_t> low;
    std::optional<uint8_t> high;
    std::optional<uint8_t> ext;
    std::optional<uint8_t> lock;

    std::optional<uint8_t>& operator[](FuseByte byte);
    const std::optional<uint8_t>& operator[](FuseByte byte) const;
    bool operator==(const FuseSet&) const = default;
};

// ---- the lock-out guard ----

// One setting that would leave the chip unreachable for the box.
struct LockoutRisk {
    std::string bit;     // "SPIEN", "RSTDISBL", "DWEN", "no SPIEN"
    std::string german;  // what it does, for the question
    std::string english;
};

// The risks of writing `wanted` into chip `code`: SPIEN unprogrammed,
// RSTDISBL or DWEN programmed. A chip whose fuse table has no SPIEN bit
// (ATmega103) gives no way to tell whether serial programming survives a
// fuse byte, so any fuse byte there is a risk. Bytes not given in `wanted`
// are not written and carry no risk. A clock choice is none: see
// clockChangeWarning.
std::vector<LockoutRisk> lockoutRisks(int32_t code, const FuseSet& wanted);
// The question that names each risk, in the user's language.
std::string lockoutQuestion(Language language, const std::vector<LockoutRisk>& risks);
// No risks: true without asking. Otherwise asks the user (Yes/No) with
// lockoutQuestion; the command line answers with --allow-lockout.
bool confirmLockout(OpContext& ctx, const std::vector<LockoutRisk>& risks);

// A new clock choice is told, not asked: the board usually carries the
// clock the file was built for, and the factory fuses of many chips already
// name one. The warning names the CKSEL value the chip runs on (`current`,
// "?" when unknown) and the one `wanted` gives; empty when the low byte is
// not written or keeps the chip's choice.
std::string clockChangeWarning(Language language, int32_t code, const FuseSet& wanted,
                               const FuseSet& current);

// The processor the guard judges: the one the target's signature names
// (the chip that is there, whatever the job says), else `PROZTYP` when the
// signature names none. Link open and the box identified.
int32_t processorOnConnector(BoxProtocol& box, int32_t PROZTYP);

// ---- inside an exchange ----

// Reads the fuse bytes the chip has and its lock byte. A byte that got no
// answer stays empty.
FuseSet readFusesOnLink(BoxProtocol& box, int32_t code);

struct FuseWriteOutcome {
    bool ok = false;
    FuseSet after;  // read back after the write
    // The first byte that reads back different from what was written (or
    // that did not answer), when ok is false.
    std::optional<FuseByte> mismatch;
};
// Writes the given bytes (fuses low, high, extended, then the lock byte
// last), then reads every written byte back and compares. Bytes the chip
// lacks are ignored. No guard here: the caller asks first.
FuseWriteOutcome writeFusesOnLink(BoxProtocol& box, int32_t code, const FuseSet& wanted);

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
    // Verify's Mismatch: the byte the chip holds at `address`.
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

enum class CommandStatus {
    Ok,
    NoProgrammer,  // error box: the box did not answer
    NoTarget,      // error box: the target did not enter programming mode
    Refused,       // error box / refused question: AT90S, too large, the guard
    Failed,        // error box: no answer, mismatch, locked, cancelled
};

struct FusesReadResult {
    CommandStatus status = CommandStatus::Failed;
    FuseSet values;
};
// PROZTYP names the chip.
FusesReadResult fusesReadCommand(OpContext& ctx);

struct FusesWriteResult {
    CommandStatus status = CommandStatus::Failed;
    FuseSet before;  // read before the write (the clock warning compares CKSEL)
    FuseSet after;   // read back after it
};
// Writes the given bytes behind the guard, judged against the chip the
// target's signature names, reads them back and compares; a difference is
// an error box naming the byte. A new clock choice is a warning after the
// write, so the window's status line keeps it.
FusesWriteResult fusesWriteCommand(OpContext& ctx, const FuseSet& wanted);

// Empty when `bytes` fit into the EEPROM of PROZTYP; else the message (also
// for the AT90S codes). The command line calls it before opening the link.
std::string eepromSizeProblem(Language language, int32_t code, std::size_t bytes);

struct EepromCommandResult {
    CommandStatus status = CommandStatus::Failed;
    EepromOutcome outcome;
};
EepromCommandResult eepromReadCommand(OpContext& ctx, std::vector<uint8_t>& out);
EepromCommandResult eepromWriteCommand(OpContext& ctx, std::span<const uint8_t> data);
EepromCommandResult eepromVerifyCommand(OpContext& ctx, std::span<const uint8_t> data);

// ---- the programming run's fuses ----

// The guard for the fuses the programming run is about to write (`wanted`:
// the ELF file's own or FUSELOW, FUSEHIGH, FUSEEXT, as the run took them),
// judged against the chip on the connector. Link open and the target in
// programming mode; reads the signature, and the low fuse when a new clock
// choice is to be told. False when the user refused: the run must stop
// before the erase. AT90S codes and no bytes: always true.
bool guardProgrammingFuses(OpContext& ctx, const FuseSet& wanted);

}  // namespace zembo::ops
