#pragma once

#include <cstdint>

namespace zembo {

// The low eight bits of a value the box takes as one byte on the wire or in
// a slot header; what lies above is cut off, as the box's byte registers do.
inline constexpr uint8_t low8(int32_t v) {
    return static_cast<uint8_t>(v & 0xFF);
}

}  // namespace zembo
