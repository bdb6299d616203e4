#pragma once

// A job whose image came from an avr-gcc ELF file carries the chip's other
// memories too (Job::elf): the programming run writes the program memory,
// then the file's EEPROM, then its fuses, then its lock byte. And the other
// way: a whole-chip backup reads every memory into one ELF file.

#include <cstdint>
#include <string>

#include "core/box_identity.h"
#include "core/job.h"
#include "formats/elf_file.h"
#include "operations/context.h"
#include "operations/fuses.h"

namespace zembo::ops {

// What of the job's ELF memories the job's processor cannot take: more
// EEPROM than it has, fuse bytes it lacks, EEPROM or fuses for an AT90S.
// Empty when it all fits (and for jobs from other files). Callers ask
// before the link opens.
std::string elfJobProblem(const Job& job, Language language);

// The programming run's steps for an ELF job, inside its exchange (link
// open, target in programming mode). Each shows its status and, on a
// failure, its message; true when it went through or had nothing to do.
//
// The file's EEPROM, written at the chip's pace and read back.
bool writeJobEepromOnLink(OpContext& ctx, const Job& job);
// The file's fuse bytes (those the chip has), written and read back; a byte
// that reads back different is an error naming it. `written` is false when
// the job has no fuse bytes of its own: nothing was sent, and the run
// writes the settings' fuses as before.
bool writeJobFusesOnLink(OpContext& ctx, const Job& job, bool& written);
// The ELF file's own fuse bytes, those the job's processor has; none for other jobs.
FuseSet elfFuses(const Job& job);
// The fuse bytes the run writes after the program memory: the ELF file's
// own when it has them, else the job's fuseLow, fuseHigh (and fuseExtended where the job's
// processor has one) when `settingsFuses`, else none.
FuseSet runFuses(const Job& job, bool settingsFuses);
// The lock byte the run sets: the file's .lock, else 252.
int32_t jobLockByte(const Job& job);

// The whole chip the job's processor names, read into one backup image: the program
// memory (the read-back command, which leaves it in the memory image),
// the EEPROM, the fuses and the lock byte, and the signature. Each part
// runs as its own command and shows its own messages.
struct BackupResult {
    CommandStatus status = CommandStatus::Failed;
    formats::ElfImage image;
};
// The read-back leaves the program memory in `job`'s image.
BackupResult backupCommand(OpContext& ctx, Job& job, BoxIdentity& identity);

}  // namespace zembo::ops
