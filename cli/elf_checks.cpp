/*
 * Checks a job against processor `code` before anything is written. The image's size against the
 * flash comes first, and the ELF checks come only when that passes. The first problem found goes
 * to the UI as an error.
 */
#include "cli/elf_checks.h"

#include <string>

#include "core/processors.h"
#include "core/texts.h"
#include "operations/eeprom.h"
#include "operations/elf_job.h"

namespace zembo::cli {

namespace {

std::string flashProblem(const Job& job, Language language, int32_t code) {
    const int32_t size = flashBytesOf(code);
    // A size of 0 or less means the flash size is unknown and nothing is checked. endAddress is
    // the last used address, so an image ending at 0x7FFF fits 32768 bytes (32767 < 32768), while
    // one ending at 0x8000 does not.
    if (size <= 0 || job.image.endAddress < size) {
        return {};
    }
    // The byte count reported is endAddress + 1.
    const std::string bytes = std::to_string(job.image.endAddress + 1);
    return say(language, Msg::CliImageLargerThanFlash,
               {bytes, processorName(code), std::to_string(size)});
}

std::string elfProblem(const Job& job, Language language, int32_t code) {
    std::string problem = ops::elfJobProblem(job, language);
    // EEPROM size is checked only when the ELF job has no other problem and the loaded ELF carried
    // EEPROM bytes.
    if (problem.empty() && job.elf.loaded && !job.elf.eeprom.empty()) {
        problem = ops::eepromSizeProblem(language, code, job.elf.eeprom.size());
    }
    return problem;
}

}  // namespace

bool jobFits(CliBox& cli, int32_t code) {
    std::string problem = flashProblem(cli.job(), cli.settings().language, code);
    if (problem.empty()) {
        problem = elfProblem(cli.job(), cli.settings().language, code);
    }
    if (!problem.empty()) {
        cli.ui().error(problem);
        return false;
    }
    return true;
}

}  // namespace zembo::cli
