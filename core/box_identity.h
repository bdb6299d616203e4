#pragma once

#include <cstdint>

namespace zembo {

// The box as the last identification found it. Every question about what the
// box can do is answered here, so that no window or command compares the raw
// numbers itself.
struct BoxIdentity {
    // What the box answers to the identification: 164 the programmer's
    // firmware, 165 its bootloader.
    static constexpr int32_t kProgrammerFirmware = 164;
    static constexpr int32_t kBootloaderFirmware = 165;
    // The first firmware version that keeps key slots.
    static constexpr int32_t kFirstSlotFirmware = 25;
    // Codes of the data-flash size.
    static constexpr int32_t kFlashCode2MByte = 0x26;
    static constexpr int32_t kFlashCode8MByte = 0x28;
    static constexpr int kSlotCountSmall = 4;
    static constexpr int kSlotCountFull = 16;

    int32_t firmwareType = 0;
    int32_t firmwareVersion = 0;
    int32_t bootloaderVersion = 0;
    int32_t flashCode = 0;
    // 4 or 16; anything else the box reports counts as 16.
    int32_t slotCount = 0;

    bool isProgrammer() const { return firmwareType == kProgrammerFirmware; }
    bool inBootloader() const { return firmwareType == kBootloaderFirmware; }
    bool isZembo() const { return isProgrammer() || inBootloader(); }
    // A programmer whose firmware is older than the key slots.
    bool needsFirmwareUpdate() const {
        return isProgrammer() && firmwareVersion < kFirstSlotFirmware;
    }
    // The box can take a firmware image: a programmer (which restarts into
    // its bootloader) or the bootloader itself.
    bool canUpdateFirmware() const { return isZembo(); }
    // Key slots exist on a programmer with a recent enough firmware.
    bool hasSlots() const { return isProgrammer() && firmwareVersion >= kFirstSlotFirmware; }
    // The list of 16 is shown only when the box said 16; the flash is divided
    // in four only when it said 4 (before any identification it says neither).
    bool hasAllSlots() const { return slotCount == kSlotCountFull; }
    bool hasFourSlots() const { return slotCount == kSlotCountSmall; }
    int slotCountShown() const { return hasAllSlots() ? kSlotCountFull : kSlotCountSmall; }
    // The size of the box's data flash in bytes; 0 when unknown.
    int64_t flashBytes() const {
        if (flashCode == kFlashCode2MByte) {
            return int64_t{2} * 1024 * 1024;
        }
        if (flashCode == kFlashCode8MByte) {
            return int64_t{8} * 1024 * 1024;
        }
        return 0;
    }
    int flashMegabytes() const { return static_cast<int>(flashBytes() / (1024 * 1024)); }
    // The largest end address one key slot takes, or -1 when the box's store
    // is unknown (no identification yet, or a size the program does not
    // know) and nothing is refused.
    int32_t slotSizeLimit() const {
        const bool four = hasFourSlots();
        if (flashCode == kFlashCode2MByte) {
            return four ? 523000 : 130000;
        }
        if (flashCode == kFlashCode8MByte) {
            return four ? 2000000 : 523000;
        }
        return -1;
    }

    bool operator==(const BoxIdentity&) const = default;
};

}  // namespace zembo
