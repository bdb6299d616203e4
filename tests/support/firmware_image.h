#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zembo::testing {

// A box firmware image of `size` bytes with a reset vector and, unless
// `version` is negative, the version marker the box reports its version from.
inline std::vector<uint8_t> firmwareImage(std::size_t size, int version) {
    std::vector<uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i) {
        image[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    image[0] = 0x0C;
    image[1] = 0x94;
    if (version >= 0) {
        image[300] = 0xA5;
        image[301] = 0xAA;
        image[302] = 0x55;
        image[303] = static_cast<uint8_t>(version);
    }
    return image;
}

}  // namespace zembo::testing
