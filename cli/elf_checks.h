#pragma once

#include <cstdint>

#include "cli/box_connection.h"

namespace zembo::cli {

// What zembo-cli checks of a job before the run, so that a refusal writes
// nothing: its image fits the flash of processor `code`, and an ELF file's
// EEPROM and fuse bytes fit the job's processor and the EEPROM of `code`.
// An image cut off at the end of the flash would still report success.
// Called for the job's processor before the link opens, and again for the
// chip the target's signature names. An ELF file's fuses meet the lock-out
// guard in the run, before the erase, judged against the chip that is
// there. Prints the refusal; true when the job fits.
bool jobFits(CliBox& cli, int32_t code);

}  // namespace zembo::cli
