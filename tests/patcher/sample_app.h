#pragma once

// One application image and one set of patcher fields, shared by the tests
// of the window and of zembo-cli so that both must give the same image.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/processors.h"
#include "core/signature_block.h"
#include "formats/rw_files.h"
#include "tests/support/file_job.h"

namespace zembo::test {

// Code bytes (never 0, never $A5) around a static block for an ATmega8,
// version 3, device type 9, fuses $E4/$D9/$FF, title "Lampe" (by default),
// its $00, and then `codeAfter` more code bytes.
inline constexpr int32_t kSampleMagic = 208;

inline std::vector<int> sampleAppBytes(const std::string& title = "Lampe", int codeAfter = 0) {
    std::vector<int> b;
    for (int32_t a = 0; a < kSampleMagic - 4; ++a) {
        b.push_back(a % 100 + 1);
    }
    SignatureBlock block;
    block.type = 7;
    block.dynamic = false;
    block.version = 3;
    block.processor = kATmega8;
    block.fuseLow = 0xE4;
    block.fuseHigh = 0xD9;
    block.fuseExtended = 0xFF;
    block.deviceType = 9;
    block.title = title;
    const EncodedSignatureBlock e = encodeSignatureBlock(block, 1);
    b.insert(b.end(), e.bytes.begin(), e.bytes.end());
    for (int i = 0; i < codeAfter; ++i) {
        b.push_back(i % 100 + 1);
    }
    return b;
}

// The block's title with one $00 and code right after it: no room for
// more than the title it has.
inline constexpr const char* kTightTitle = "TestApp V3";
inline std::vector<int> sampleTightAppBytes() {
    return sampleAppBytes(kTightTitle, 40);
}

// The tight sample patched with only "Dynamischer Bootloader" chosen and
// the title "Neu": the block keeps its start and grows by 4, the ATmega8's
// page length and fixed times go in, the title and its three zeros take 6
// of the 7 bytes left of the room, and the code stays.
inline std::vector<int> sampleTightDynamicBytes() {
    std::vector<int> b = sampleTightAppBytes();
    const std::vector<int> block{0, 0,        3,    50,   64,   0,   0,   9,   0xA5, 0x55, 0x07,
                                 3, kATmega8, 0xE4, 0xD9, 0xFF, 'N', 'e', 'u', 0,    0,    0};
    for (std::size_t i = 0; i < block.size(); ++i) {
        b[kSampleMagic - 4 + i] = block[i];
    }
    return b;
}

// The fields: dynamic bootloader, CPU-ID 244 (CPU-Generik-1MB), device type
// 42, version 2.7, baud code 3, page length 16, page time 30 ms, erase time
// 5 s, title "Neu". What they make of the sample:
inline std::vector<int> samplePatchedBytes() {
    std::vector<int> b = sampleAppBytes();
    // The static block keeps its start and grows into a dynamic one.
    const std::vector<int> block{0, 0,   5, 30, 16, 3,   7,   42,  0xA5, 0x55, 0x07,
                                 2, 244, 0, 0,  0,  'N', 'e', 'u', 0,    0,    0};
    const std::size_t start = kSampleMagic - 4;
    b.resize(start + block.size());
    for (std::size_t i = 0; i < block.size(); ++i) {
        b[start + i] = block[i];
    }
    return b;
}

// Saves bytes from address 0 as a file of the given type.
inline std::string saveSample(const std::vector<int>& bytes, const std::string& path,
                              int32_t type) {
    FileJob s;
    for (std::size_t a = 0; a < bytes.size(); ++a) {
        s.job.image.writeByte(static_cast<int32_t>(a), bytes[a]);
    }
    return saveImageFile(s.job, s.settings.language, path, type);
}

}  // namespace zembo::test
