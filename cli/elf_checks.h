#pragma once

#include "cli/box_connection.h"

namespace zembo::cli {

// What zembo-cli checks of a job from an ELF file before the link opens,
// so that a refusal sends nothing: its EEPROM and fuse bytes fit the chip,
// and (`writing`) its fuses pass the lock-out guard where no reading of the
// chip could lift the risk (SPIEN, RSTDISBL, DWEN). With --allow-lockout
// the run's own guard asks and gets its Yes. True for other jobs.
bool elfJobAccepted(CliBox& cli, bool writing);

}  // namespace zembo::cli
