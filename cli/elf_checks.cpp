#include "cli/elf_checks.h"

#include <string>

#include "core/processors.h"
#include "core/texts.h"
#include "operations/eeprom.h"
#include "operations/elf_job.h"

namespace zembo::cli {

namespace {

std::string flashProblem(const State& state, int32_t code) {
    const int32_t size = flashBytesOf(code);
    if (size <= 0 || state.job.image.endAddress < size) {
        return {};
    }
    const std::string bytes = std::to_string(state.job.image.endAddress + 1);
    return say(state.settings.language, Msg::CliImageLargerThanFlash,
               {bytes, processorName(code), std::to_string(size)});
}

std::string elfProblem(const State& state, int32_t code) {
    std::string problem = ops::elfJobProblem(state);
    if (problem.empty() && state.job.elf.loaded && !state.job.elf.eeprom.empty()) {
        problem =
            ops::eepromSizeProblem(state.settings.language, code, state.job.elf.eeprom.size());
    }
    return problem;
}

}  // namespace

bool jobFits(CliBox& cli, int32_t code) {
    std::string problem = flashProblem(cli.state(), code);
    if (problem.empty()) {
        problem = elfProblem(cli.state(), code);
    }
    if (!problem.empty()) {
        cli.ui().error(problem);
        return false;
    }
    return true;
}

}  // namespace zembo::cli
