#pragma once

// What the fuse and lock-bit window shows, apart from the widgets: the bytes
// as the chip last reported them, the bytes as the user has set them, and
// which bits differ.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/chip_memories.h"
#include "operations/fuses.h"

namespace zembo::ui {

class FuseBitsModel {
  public:
    // Forgets every value: nothing is known of the chip until it is read.
    void setChip(const ChipMemories* chip);
    const ChipMemories* chip() const { return chip_; }

    // The bytes as read from the chip; the window shows them as they are.
    void setRead(const ops::FuseSet& values);
    // The bytes read back after a write: they replace what was known of the
    // chip; the shown values of those bytes follow only when the write
    // succeeded, so a byte that failed stays marked.
    void setReadBack(const ops::FuseSet& after, bool followShown);

    // The bytes the chip has, in the order low, high, extended, lock.
    std::vector<FuseByte> bytes() const;

    const std::optional<uint8_t>& shown(FuseByte byte) const { return shown_[byte]; }
    const std::optional<uint8_t>& onChip(FuseByte byte) const { return chip_values_[byte]; }
    // Sets a byte as typed; ignored for a byte that was never read.
    void setShown(FuseByte byte, uint8_t value);

    // Programmed means 0, as on the chip. False for a byte not read.
    bool programmed(const FuseBit& bit) const;
    void setProgrammed(const FuseBit& bit, bool on);

    bool changed(const FuseBit& bit) const;
    bool changed(FuseByte byte) const;
    // Only the bytes that differ from the chip: what a write sends.
    ops::FuseSet changes() const;
    bool hasChanges() const;

  private:
    const ChipMemories* chip_ = nullptr;
    ops::FuseSet chip_values_;
    ops::FuseSet shown_;
};

// Two upper-case hex digits.
std::string hexByte(uint8_t value);
// One or two hex digits, blanks around them allowed; nothing otherwise.
std::optional<uint8_t> parseHexByte(const std::string& text);

}  // namespace zembo::ui
