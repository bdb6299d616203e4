#pragma once

// An application image as the window program meets them: code at 0, a
// signature block naming an ATmega328 with its fuses and a title, saved as
// an Intel HEX file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/processors.h"
#include "core/state.h"
#include "formats/rw_files.h"

namespace zembo::ui::testing {

struct SampleImage {
    int32_t processor = ATMEGA328;
    int32_t fuseLow = 0xE2;
    int32_t fuseHigh = 0xD9;
    int32_t fuseExt = 0xFD;
    std::string title = "PUMPE";
    int32_t size = 0x400;
};

// Writes the image as an Intel HEX file; returns the loader's view of it
// (empty on success) so a caller can assert on it.
inline std::string writeSampleHex(const std::filesystem::path& file,
                                  const SampleImage& sample = {}) {
    State s;
    s.LANGUAGE = 1;
    s.image.INITMEMROUT();
    auto put = [&s](int32_t adr, const std::vector<int>& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            s.image.WRITEBYTE(adr + static_cast<int32_t>(i), bytes[i]);
        }
    };
    for (int32_t a = 0; a < sample.size; ++a) {
        s.image.WRITEBYTE(a, (a * 7 + 3) & 0xFF);
    }
    put(0, {0x0C, 0x94, 0x34, 0x00});
    const int32_t block = 0x200;
    put(block - 8, {0, 0, 11, 12, 8, 2, 3, 42});
    put(block,
        {0xA5, 0x55, 0x07, 2, sample.processor, sample.fuseLow, sample.fuseHigh, sample.fuseExt});
    for (std::size_t i = 0; i < sample.title.size(); ++i) {
        s.image.WRITEBYTE(block + 8 + static_cast<int32_t>(i),
                          static_cast<uint8_t>(sample.title[i]));
    }
    put(block + 8 + static_cast<int32_t>(sample.title.size()), {0, 0, 0});
    return SAVEFILE(s, file.string(), 2);
}

}  // namespace zembo::ui::testing
