#pragma once

// Loading the job's file: the image, and what the file itself says of the
// chip it is for. Only a load takes that over; showing the job never
// changes it.

#include <cstdint>
#include <string>

#include "core/job.h"
#include "core/settings.h"
#include "formats/rw_files.h"

namespace zembo::ops {

// Reads the named file of the given type into the job (loadImageFile's
// result text) and takes the file's processor and fuses over.
std::string loadJobFile(Job& job, Language language, const std::string& name, int32_t type,
                        const NoDataNotice& notice = {});

// What the job takes over from an image whose signature block names a
// processor: the processor and its fuses become the job's. An ELF file's
// .signature and .fuse do the same (formats::takeOverElf).
void takeOverFileProcessor(Job& job);

}  // namespace zembo::ops
