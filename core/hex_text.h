#pragma once

#include <cstdio>
#include <string>

namespace zembo {

// A byte as messages and the command line show fuses, lock bits, EEPROM and
// flash values: "0x" and two capital digits.
inline std::string hexByte(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
    return text;
}

}  // namespace zembo
