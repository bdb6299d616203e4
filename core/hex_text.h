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

// An address in a memory: "0x" and at least four capital digits.
inline std::string hexAddress(long value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04lX", static_cast<unsigned long>(value));
    return text;
}

}  // namespace zembo
