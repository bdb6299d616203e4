#pragma once

// An application image as the window program meets them: code at 0, a
// signature block naming an ATmega328 with its fuses and a title, saved as
// an Intel HEX file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/processors.h"
#include "core/signature_block.h"
#include "formats/rw_files.h"
#include "tests/support/file_job.h"

namespace zembo::ui::testing {

struct SampleImage {
    int32_t processor = kATmega328;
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
    FileJob s;
    s.settings.language = Language::German;
    s.job.image.initialize();
    auto put = [&s](int32_t adr, const std::vector<int>& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            s.job.image.writeByte(adr + static_cast<int32_t>(i), bytes[i]);
        }
    };
    for (int32_t a = 0; a < sample.size; ++a) {
        s.job.image.writeByte(a, (a * 7 + 3) & 0xFF);
    }
    put(0, {0x0C, 0x94, 0x34, 0x00});
    SignatureBlock b;
    b.type = 7;
    b.dynamic = true;
    b.eraseTime = 11;
    b.pageProgramTime = 12;
    b.pageLength = 8;
    b.baudRate = 2;
    b.versionMinor = 3;
    b.deviceType = 42;
    b.version = 2;
    b.processor = sample.processor;
    b.fuseLow = sample.fuseLow;
    b.fuseHigh = sample.fuseHigh;
    b.fuseExtended = sample.fuseExt;
    b.title = sample.title;
    const EncodedSignatureBlock e = encodeSignatureBlock(b, 3);
    put(0x200 - static_cast<int32_t>(e.magicAt), std::vector<int>(e.bytes.begin(), e.bytes.end()));
    return saveImageFile(s.job, s.settings.language, file.string(), 2);
}

}  // namespace zembo::ui::testing
