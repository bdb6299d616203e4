// Fuzz target: the ELF reader. Beyond the checks every reader gets, what it
// keeps beside the image must stay within the chip's memories.

#include "formats/elf_file.h"
#include "fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    zembo::fuzz::run(zembo::kElf, data, size);
    zembo::State& s = zembo::fuzz::fuzzState(0);
    // This time the reader clears for itself, so a refusal must leave
    // nothing behind.
    s.job.image.clearBeforeLoad = true;
    s.settings.language = zembo::Language::English;
    zembo::formats::MemorySource in(data, size);
    const std::string result =
        zembo::formats::readElf(s.job.image, s.job.elf, s.settings.language, in);
    const zembo::ElfContents& e = s.job.elf;
    if (!result.empty()) {
        if (e.loaded || s.job.image.hasData() || !e.eeprom.empty()) {
            zembo::fuzz::fail("a refused file left something behind");
        }
        return 0;
    }
    if (e.eeprom.size() > 0x10000 || s.job.image.endAddress >= 0x800000) {
        zembo::fuzz::fail("a memory beyond its window");
    }
    return 0;
}
