#pragma once

// The program the station's tests put on their units, and its Intel HEX
// file as a job names it.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace zembo::testing {

// 1 KiB of program from address 0 without a byte 0xFF, so that every byte
// left erased on a unit shows.
inline std::vector<uint8_t> unitProgram() {
    std::vector<uint8_t> bytes(1024);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>((i * 13 + 5) % 251);
    }
    return bytes;
}

// `bytes` from address 0 as Intel HEX, 16 bytes a record (a whole number
// of records).
inline void writeHex(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
    std::ofstream out(file);
    char text[16];
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        int sum = 16 + static_cast<int>(at >> 8) + static_cast<int>(at & 0xFF);
        std::snprintf(text, sizeof text, ":10%04X00", static_cast<unsigned>(at));
        out << text;
        for (std::size_t i = 0; i < 16; ++i) {
            sum += bytes[at + i];
            std::snprintf(text, sizeof text, "%02X", bytes[at + i]);
            out << text;
        }
        std::snprintf(text, sizeof text, "%02X\n", (-sum) & 0xFF);
        out << text;
    }
    out << ":00000001FF\n";
}

}  // namespace zembo::testing
