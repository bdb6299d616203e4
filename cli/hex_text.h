#pragma once

#include <cstdio>
#include <string>

namespace zembo::cli {

// A byte as the commands print fuses and lock bits: "0x0F".
inline std::string hex2(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
    return text;
}

}  // namespace zembo::cli
