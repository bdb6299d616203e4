#pragma once

// The frame the fuse, lock-bit and EEPROM commands share in the main
// window: open the link, identify the box, enter programming mode, do the
// work, close the link; the frame's own error boxes in the user's language.

#include <cstdint>
#include <functional>

#include "core/box_identity.h"
#include "operations/context.h"

namespace zembo::ops {

enum class CommandStatus {
    Ok,
    NoProgrammer,  // error box: the box did not answer
    NoTarget,      // error box: the target did not enter programming mode
    Refused,       // error box / refused question: AT90S, too large, the guard
    Failed,        // error box: no answer, mismatch, locked, cancelled
};

// True for the classic AT90S codes and any code without a row of fuses and
// EEPROM in the catalogue: the fuse and EEPROM commands refuse them.
bool withoutChipMemories(int32_t code);

// Opens the link, identifies the box, enters programming mode and runs
// `work`; closes the link. The error boxes of the frame are shown here.
// `processor` is the chip the work is for; the frame refuses one without
// fuses and EEPROM.
CommandStatus targetFrame(OpContext& ctx, int32_t processor, BoxIdentity& identity,
                          const std::function<CommandStatus()>& work);

}  // namespace zembo::ops
