#pragma once

// Image files as the tests need them: reproducible contents, a signature
// block put into an image, and an image as Intel HEX text.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/signature_block.h"

namespace zembo::e2e {

// A reproducible image with runs of erased bytes in it, as real images have.
inline std::vector<uint8_t> makeImage(std::size_t size, uint32_t seed) {
    std::vector<uint8_t> image(size);
    uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        image[i] = static_cast<uint8_t>(x >> 16);
        if ((i / 37) % 5 == 3) {
            image[i] = 0xFF;
        }
    }
    return image;
}

// Puts a signature block with its magic at `at` into the image.
inline void putBlock(std::vector<uint8_t>& image, std::size_t at, const SignatureBlock& block,
                     int titleZeros = 1) {
    const EncodedSignatureBlock e = encodeSignatureBlock(block, titleZeros);
    std::copy(e.bytes.begin(), e.bytes.end(),
              image.begin() + static_cast<std::ptrdiff_t>(at - e.magicAt));
}

// A static type-7 block for an AVR: device type, processor, fuses, version
// and title.
inline SignatureBlock staticBlock(int32_t deviceType, int32_t processor, int32_t version,
                                  int32_t fuseLow, int32_t fuseHigh, int32_t fuseExtended,
                                  const std::string& title) {
    SignatureBlock b;
    b.type = 7;
    b.dynamic = false;
    b.deviceType = deviceType;
    b.processor = processor;
    b.version = version;
    b.fuseLow = fuseLow;
    b.fuseHigh = fuseHigh;
    b.fuseExtended = fuseExtended;
    b.title = title;
    return b;
}

// Puts a signature block (the current form) at `at` into the image: device
// type, processor, fuses, version and title, as the patcher writes it.
inline void putSignatureBlock(std::vector<uint8_t>& image, std::size_t at, uint8_t deviceType,
                              uint8_t processor, uint8_t version, const std::string& title) {
    // Dynamic layout with page length, baud rate and minor version 0: it
    // reads as static, as from a patcher that kept the times.
    SignatureBlock b;
    b.type = 7;
    b.dynamic = true;
    b.eraseTime = 1;
    b.pageProgramTime = 1;
    b.deviceType = deviceType;
    b.version = version;
    b.processor = processor;
    b.fuseLow = 0x62;
    b.fuseHigh = 0xD9;
    b.fuseExtended = 0xFF;
    b.title = title;
    putBlock(image, at, b, 3);
}

// The bytes as an Intel HEX file: 16-byte data records from address 0,
// extended linear address records above 64 KiB, the end record.
inline std::string intelHex(const std::vector<uint8_t>& bytes) {
    std::string out;
    auto record = [&out](uint8_t type, uint16_t address, const uint8_t* data, std::size_t n) {
        char text[16];
        unsigned sum = static_cast<unsigned>(n) + (address >> 8) + (address & 0xFF) + type;
        std::snprintf(text, sizeof text, ":%02X%04X%02X", static_cast<unsigned>(n), address, type);
        out += text;
        for (std::size_t i = 0; i < n; ++i) {
            std::snprintf(text, sizeof text, "%02X", data[i]);
            out += text;
            sum += data[i];
        }
        std::snprintf(text, sizeof text, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        out += text;
    };
    for (std::size_t a = 0; a < bytes.size(); a += 16) {
        if (a % 0x10000 == 0 && a > 0) {
            const uint8_t upper[2] = {static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16)};
            record(4, 0, upper, 2);
        }
        record(0, static_cast<uint16_t>(a), bytes.data() + a,
               std::min<std::size_t>(16, bytes.size() - a));
    }
    record(1, 0, nullptr, 0);
    return out;
}

}  // namespace zembo::e2e
