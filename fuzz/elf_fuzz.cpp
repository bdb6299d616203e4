// Fuzz target: the ELF reader. Beyond the checks every reader gets, what it
// keeps beside the image must stay within the chip's memories, and a backup
// of what it loaded must read back the same.

#include "formats/elf_file.h"
#include "fuzz/fuzz_harness.h"

namespace {

// The backup writer's view of what the file loaded; false when the fuses
// have a gap a backup cannot hold.
bool backupOf(const zembo::fuzz::FuzzJob& s, zembo::formats::ElfImage& image) {
    const zembo::ElfContents& e = s.job.elf;
    const zembo::MemoryImage& m = s.job.image;
    if (m.startAddress <= m.endAddress) {
        image.flash.resize(static_cast<std::size_t>(m.endAddress) + 1);
        m.copyBytes(0, image.flash.size(), image.flash.data());
    }
    for (int i = 0; i < e.fuseCount(); ++i) {
        if (!e.fuses[i]) {
            return false;
        }
        image.fuses.push_back(*e.fuses[i]);
    }
    image.eeprom = e.eeprom;
    image.lock = e.lock;
    image.signature = e.signature;
    image.flags = e.flags;
    return true;
}

void backupRoundTrip(const zembo::fuzz::FuzzJob& s) {
    zembo::formats::ElfImage image;
    if (!backupOf(s, image)) {
        return;
    }
    std::string bytes;
    std::string error;
    if (!zembo::formats::elfFileBytes(image, bytes, error)) {
        zembo::fuzz::fail("backup not written");
    }
    zembo::fuzz::FuzzJob& back = zembo::fuzz::fuzzJob(1);
    back.job.image.clearBeforeLoad = true;
    zembo::formats::MemorySource in(bytes);
    if (!zembo::formats::readElf(back.job.image, back.job.elf, zembo::Language::English, in)
             .empty()) {
        zembo::fuzz::fail("own backup not readable");
    }
    zembo::formats::ElfImage again;
    if (!backupOf(back, again) || again.flash != image.flash || again.eeprom != image.eeprom ||
        again.fuses != image.fuses || again.lock != image.lock ||
        again.signature != image.signature || again.flags != image.flags) {
        zembo::fuzz::fail("backup reads back otherwise");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    zembo::fuzz::run(zembo::kElf, data, size);
    zembo::fuzz::FuzzJob& s = zembo::fuzz::fuzzJob(0);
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
    // As in the other targets, megabytes per input would slow the search.
    if (s.job.image.endAddress < (1 << 16)) {
        backupRoundTrip(s);
    }
    return 0;
}
