/*
 * Loads the job's image file, then lets what the file says of its chip replace the job's processor
 * and fuses. A signature block naming a positive processor is applied first, then takeOverElf;
 * both run whatever text the load returned.
 */
#include "operations/job_loading.h"

#include "formats/elf_file.h"

namespace zembo::ops {

std::string loadJobFile(Job& job, Language language, const std::string& name, int32_t type,
                        const NoDataNotice& notice) {
    std::string result = loadImageFile(job, language, name, type, notice);
    takeOverFileProcessor(job);
    return result;
}

void takeOverFileProcessor(Job& job) {
    const MemoryImage& m = job.image;
    if (m.signatureProcessor > 0) {
        job.processor = m.signatureProcessor;
        job.fuseLow = m.signatureFuseLow;
        job.fuseHigh = m.signatureFuseHigh;
        job.fuseExtended = m.signatureFuseExtended;
    }
    formats::takeOverElf(job);
}

}  // namespace zembo::ops
