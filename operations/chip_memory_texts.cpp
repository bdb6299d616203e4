/*
 * Builds the localized fuse, lock-bit and EEPROM messages that carry values, formatting each value
 * as text before passing it to say.
 */
#include "operations/chip_memory_texts.h"

#include <cstdio>

#include "core/hex_text.h"

namespace zembo::ops {

std::string fuseMismatchText(Language language, const char* byteName, int written, int read) {
    // A negative read means no byte came back, so the message shows "-" instead.
    const std::string readText = read < 0 ? std::string("-") : hexByte(read);
    return say(language, Msg::MemFuseMismatch, {byteName, hexByte(written), readText});
}

std::string eepromMismatchText(Language language, uint32_t address) {
    char buffer[16];
    // Four hex digits at least, e.g. address 300 gives "0x012C"; even the longest uint32_t value,
    // eight digits plus "0x" and the terminator, fits the 16-byte buffer.
    std::snprintf(buffer, sizeof buffer, "0x%04X", address);
    return say(language, Msg::MemEepromMismatch, {buffer});
}

std::string eepromTooLargeText(Language language, std::size_t bytes, const std::string& chip,
                               uint32_t eepromBytes) {
    return say(language, Msg::MemEepromTooLarge,
               {std::to_string(bytes), chip, std::to_string(eepromBytes)});
}

}  // namespace zembo::ops
