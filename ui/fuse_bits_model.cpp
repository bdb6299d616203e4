/*
 * Keeps two copies of every fuse byte: what the chip reported and what the window shows, each
 * empty until read. A read fills both copies. The user's edits change only the shown copy, bit by
 * bit or as a whole byte. A write's read-back replaces the chip copy and, on success, the shown
 * one. Comparing the two copies gives the change marks and the set of bytes a write sends; the hex
 * text helpers serve the byte fields.
 */
#include "ui/fuse_bits_model.h"

#include <cctype>
#include <cstdio>

namespace zembo::ui {

namespace {

// Fixed order low, high, extended, lock; bytes() keeps this order and filters it by what the chip
// has.
constexpr FuseByte kAllBytes[] = {FuseByte::Low, FuseByte::High, FuseByte::Extended,
                                  FuseByte::Lock};

}  // namespace

void FuseBitsModel::setChip(const ChipMemories* chip) {
    chip_ = chip;
    chip_values_ = {};
    shown_ = {};
}

void FuseBitsModel::setRead(const ops::FuseSet& values) {
    chip_values_ = values;
    shown_ = values;
}

void FuseBitsModel::setReadBack(const ops::FuseSet& after, bool followShown) {
    for (FuseByte byte : kAllBytes) {
        // Only bytes the read-back reported are taken; the others keep the values they had.
        if (after[byte]) {
            chip_values_[byte] = after[byte];
            if (followShown) {
                shown_[byte] = after[byte];
            }
        }
    }
}

std::vector<FuseByte> FuseBitsModel::bytes() const {
    std::vector<FuseByte> out;
    if (chip_) {
        for (FuseByte byte : kAllBytes) {
            if (hasByte(*chip_, byte)) {
                out.push_back(byte);
            }
        }
    }
    return out;
}

void FuseBitsModel::setShown(FuseByte byte, uint8_t value) {
    // A byte never read stays empty, so typing cannot invent a value the chip never gave.
    if (shown_[byte]) {
        shown_[byte] = value;
    }
}

bool FuseBitsModel::programmed(const FuseBit& bit) const {
    const auto& value = shown_[bit.byte];
    // Programmed is a cleared bit: with value 0xFE and mask 0x01 this is true, with mask 0x02
    // false.
    return value && (*value & bit.mask) == 0;
}

void FuseBitsModel::setProgrammed(const FuseBit& bit, bool on) {
    auto& value = shown_[bit.byte];
    if (!value) {
        return;
    }
    // Example: 0xFF with mask 0x80 becomes 0x7F when ticked, and 0x7F becomes 0xFF again when
    // unticked.
    value = static_cast<uint8_t>(on ? (*value & ~bit.mask) : (*value | bit.mask));
}

bool FuseBitsModel::changed(const FuseBit& bit) const {
    const auto& now = shown_[bit.byte];
    const auto& was = chip_values_[bit.byte];
    // The XOR keeps only the differing bits: shown 0x7F against chip 0xFF differs under mask 0x80
    // but not under 0x01.
    return now && was && ((*now ^ *was) & bit.mask) != 0;
}

bool FuseBitsModel::changed(FuseByte byte) const {
    return shown_[byte] && chip_values_[byte] && *shown_[byte] != *chip_values_[byte];
}

ops::FuseSet FuseBitsModel::changes() const {
    ops::FuseSet out;
    // Walks only the chip's bytes, so a value held for a byte the chip lacks is never sent.
    for (FuseByte byte : bytes()) {
        if (changed(byte)) {
            out[byte] = shown_[byte];
        }
    }
    return out;
}

bool FuseBitsModel::hasChanges() const {
    // True as soon as any one byte differs; comparing against an empty set covers all four bytes
    // at once.
    return changes() != ops::FuseSet{};
}

std::string hexByte(uint8_t value) {
    char buffer[4];
    std::snprintf(buffer, sizeof buffer, "%02X", static_cast<unsigned>(value));
    return buffer;
}

std::optional<uint8_t> parseHexByte(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    // Only spaces are trimmed; a tab reaches the digit check and fails it.
    while (first < last && text[first] == ' ') {
        ++first;
    }
    while (last > first && text[last - 1] == ' ') {
        --last;
    }
    // Empty text or more than two digits fails: " a " gives 10, "1F" gives 31, "123" gives
    // nothing.
    if (last == first || last - first > 2) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (std::size_t i = first; i < last; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isxdigit(c)) {
            return std::nullopt;
        }
        // Accumulates the digits in base 16; two digits top out at 0xFF, so the cast below cannot
        // lose bits.
        value = value * 16 +
                static_cast<unsigned>(std::isdigit(c) ? c - '0' : std::toupper(c) - 'A' + 10);
    }
    return static_cast<uint8_t>(value);
}

}  // namespace zembo::ui
