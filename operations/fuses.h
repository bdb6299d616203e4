#pragma once

// Fuses and lock bits of an ATmega or ATtiny through the box's raw
// instructions: read and name the bits, write them behind the lock-out
// guard and read them back. The classic AT90S codes (< 20) keep what they
// have: these commands refuse them with a message that says so.
//
// Two levels, as for the programming run:
//   * "...OnLink" routines work inside an exchange the caller has framed:
//     link open, box identified, target in programming mode (INITPROGMODE).
//     They send, read and report; they show nothing but progress.
//   * "...Command" routines are whole commands in the main-window frame
//     (operations/target_frame.h), telling the user in the user's language.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/chip_memories.h"
#include "operations/context.h"
#include "operations/target_frame.h"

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
// (the chip that is there, whatever the job says), else `processor` when the
// signature names none. Link open and the box identified.
int32_t processorOnConnector(BoxProtocol& box, int32_t processor);

// The bits of the lock byte the chip's table names: lock bits only ever
// go from 1 to 0 and unused bits read as the chip likes, so a comparison
// looks at these.
uint8_t lockBitsMask(const ChipMemories& chip);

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

// ---- whole commands ----

struct FusesReadResult {
    CommandStatus status = CommandStatus::Failed;
    FuseSet values;
};
// processor names the chip.
FusesReadResult fusesReadCommand(OpContext& ctx, int32_t processor, BoxIdentity& identity);

struct FusesWriteResult {
    CommandStatus status = CommandStatus::Failed;
    FuseSet before;  // read before the write (the clock warning compares CKSEL)
    FuseSet after;   // read back after it
};
// Writes the given bytes behind the guard, judged against the chip the
// target's signature names, reads them back and compares; a difference is
// an error box naming the byte. A new clock choice is a warning after the
// write, so the window's status line keeps it.
FusesWriteResult fusesWriteCommand(OpContext& ctx, int32_t processor, BoxIdentity& identity,
                                   const FuseSet& wanted);

// ---- the programming run's fuses ----

// The guard for the fuses the programming run is about to write (`wanted`:
// the ELF file's own or the job's fuseLow, fuseHigh, fuseExtended, as the run took them),
// judged against the chip on the connector. Link open and the target in
// programming mode; reads the signature, and the low fuse when a new clock
// choice is to be told. False when the user refused: the run must stop
// before the erase. AT90S codes and no bytes: always true.
bool guardProgrammingFuses(OpContext& ctx, int32_t processor, const FuseSet& wanted);

}  // namespace zembo::ops
