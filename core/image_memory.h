#pragma once

#include <cstddef>
#include <cstdint>

namespace zembo {

// Zeroed memory for an image's buffer, taken from the system in pages that
// cost nothing until they are touched, so that an image of a few kilobytes
// never pays for all of its 16 MiB. Throws std::bad_alloc when there is none.
uint8_t* reserveImageMemory(std::size_t size);
// Gives back what reserveImageMemory(size) took.
void releaseImageMemory(uint8_t* memory, std::size_t size);

}  // namespace zembo
