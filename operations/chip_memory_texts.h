#pragma once

// The fuse, lock-bit and EEPROM commands' texts with values in them; their
// fixed messages are in core/texts.h.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/texts.h"

namespace zembo::ops {

std::string fuseMismatchText(int32_t LANGUAGE, const char* byteName, int written, int read);
std::string eepromMismatchText(int32_t LANGUAGE, uint32_t address);
std::string eepromTooLargeText(int32_t LANGUAGE, std::size_t bytes, const std::string& chip,
                               uint32_t eepromBytes);

}  // namespace zembo::ops
