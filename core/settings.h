#pragma once

#include <cstdint>
#include <string>

#include "core/indexed_array.h"
#include "core/language.h"

namespace zembo {

inline constexpr int kQuickListSize = 20;

// One entry of the quick-programming list.
struct QuickListEntry {
    std::string fileName;
    int32_t fileType = 0;
    int32_t processor = 0;
    // low + 256 * high + 65536 * extended
    int32_t packedFuses = 0;
    bool operator==(const QuickListEntry&) const = default;
};

// What the settings file keeps between runs. All values start zero or
// empty, as at program start; the settings reader then puts the defaults in
// place.
struct Settings {
    int32_t port = 0;
    int32_t baud = 0;
    Language language = Language::German;
    // Entry 1 the most recent.
    IndexedArray<QuickListEntry, 1, kQuickListSize> quickList;

    // Kept in the settings file only: an unused line, the number of the
    // box's last partner and the first serial number of the station.
    int32_t reserved = 0;
    int32_t partnerNumber = 0;
    int32_t firstSerialNumber = 0;

    bool english() const { return language == Language::English; }
};

}  // namespace zembo
