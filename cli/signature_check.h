#pragma once

#include <cstdint>
#include <optional>

#include "cli/box_connection.h"
#include "operations/signature.h"

namespace zembo::cli {

// The safety check users of other AVR programmers rely on: reads the
// target's signature and refuses, with a message, a target that is another
// catalogue processor than the job's, unless `force`. A job from an ELF file
// with a .signature section is checked against those bytes instead. An
// unknown signature gives a warning only; a box or target that does not
// answer is left to the command itself to report. `accepted` when the
// command may go on; `chip` is the processor the lock-out guard and the
// size checks go by: the one the signature names, else the job's (--force
// lifts the refusal, never what the chip that is there can take).
struct TargetCheck {
    bool accepted = false;
    int32_t chip = 0;
};
TargetCheck checkTargetSignature(CliBox& cli, bool force);

// Reads the target's signature; says why on the terminal and gives nothing
// when the box or the target does not answer.
std::optional<ops::TargetSignature> signatureOfTarget(CliBox& cli);

// zembo-cli signature: prints the bytes and the processor they name, and
// whether that is the job's. True when the signature was read and names
// no other processor than the job's.
bool printTargetSignature(CliBox& cli);

}  // namespace zembo::cli
