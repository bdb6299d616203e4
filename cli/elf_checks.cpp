#include "cli/elf_checks.h"

#include <algorithm>

#include "operations/chip_memory.h"
#include "operations/elf_job.h"

namespace zembo::cli {

bool elfJobAccepted(CliBox& cli, bool writing) {
    const State& state = cli.state();
    if (const std::string problem = ops::elfJobProblem(state); !problem.empty()) {
        cli.ui().error(problem);
        return false;
    }
    const ElfContents& elf = state.elf;
    const ChipMemories* chip = chipMemories(state.PROZTYP);
    if (!writing || !elf.loaded || !elf.hasFuses() || !chip || cli.ui().allowsLockout()) {
        return true;
    }
    ops::FuseSet wanted;
    const FuseByte order[] = {FuseByte::Low, FuseByte::High, FuseByte::Extended};
    for (FuseByte byte : order) {
        const auto i = static_cast<std::size_t>(byte);
        if (i < chip->fuseBytes) {
            wanted[byte] = elf.fuses[i];
        }
    }
    std::vector<ops::LockoutRisk> risks = ops::lockoutRisks(state.PROZTYP, wanted);
    // The clock the chip already runs on is no risk; only the run can ask
    // the chip which that is.
    std::erase_if(risks, [](const ops::LockoutRisk& r) { return r.bit == "CKSEL"; });
    if (risks.empty()) {
        return true;
    }
    return cli.ui().askLockout(ops::lockoutQuestion(state.LANGUAGE, risks));
}

}  // namespace zembo::cli
