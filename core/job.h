#pragma once

#include <cstdint>
#include <string>

#include "core/elf_contents.h"
#include "core/memory_image.h"

namespace zembo {

// What is loaded and will be programmed: the file it came from, the
// processor and fuses it is meant for, and its contents.
struct Job {
    std::string fileName;
    std::string filePath;
    int32_t fileType = 0;
    int32_t processor = 0;
    int32_t fuseLow = 0;
    int32_t fuseHigh = 0;
    int32_t fuseExtended = 0;

    MemoryImage image;
    // Set by every load: what an ELF file held beside the program memory,
    // or nothing when the image came from another file type.
    ElfContents elf;

    // The fuse word of the quick list: low + 256 * high + 65536 * extended.
    int32_t packedFuses() const { return fuseLow + 256 * fuseHigh + 65536 * fuseExtended; }
};

}  // namespace zembo
