#pragma once

#include <cstdio>
#include <string>

namespace zembo::cli {

// A byte as the command line prints fuses, lock bits and EEPROM values:
// "0x" and two capital digits.
inline std::string hexByte(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
    return text;
}

}  // namespace zembo::cli
