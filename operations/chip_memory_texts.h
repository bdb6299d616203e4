#pragma once

// The fuse, lock-bit and EEPROM commands' texts with values in them; their
// fixed messages are in core/texts.h.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/texts.h"

namespace zembo::ops {

std::string fuseMismatchText(Language language, const char* byteName, int written, int read);
std::string eepromMismatchText(Language language, uint32_t address);
std::string eepromTooLargeText(Language language, std::size_t bytes, const std::string& chip,
                               uint32_t eepromBytes);

}  // namespace zembo::ops
