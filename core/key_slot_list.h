#pragma once

#include <cstdint>
#include <string>

#include "core/indexed_array.h"

namespace zembo {

inline constexpr int kKeySlotCount = 16;

// One key slot as the box lists it; version 0 marks an empty slot.
struct KeySlot {
    std::string name;  // at most 50 characters
    int32_t version = 0;
    bool operator==(const KeySlot&) const = default;
};

// The key-slot list as the box last listed it, slots 0 to 15.
using KeySlotList = IndexedArray<KeySlot, 0, kKeySlotCount - 1>;

}  // namespace zembo
