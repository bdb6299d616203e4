#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/sim_time.h"

namespace zembo::sim {

inline constexpr uint8_t kAck = 6;
inline constexpr uint8_t kNak = 21;

// Bootloader command bytes, the same in the box and in the fixtures.
inline constexpr uint8_t kBootloaderOnline = 241;
inline constexpr uint8_t kBootloaderPageSize = 242;
inline constexpr uint8_t kBootloaderClearPointer = 245;
inline constexpr uint8_t kBootloaderStartApplication = 246;
inline constexpr uint8_t kBootloaderErase = 247;
inline constexpr uint8_t kBootloaderProgram = 248;
inline constexpr uint8_t kBootloaderVersion = 249;
inline constexpr uint8_t kDataPrefixLow = 254;   // data byte with bit 7 clear follows
inline constexpr uint8_t kDataPrefixHigh = 255;  // data byte with bit 7 set follows
inline constexpr uint8_t kBootloaderOnlineReply = 10;

// Decodes one data byte of a bootloader data word (prefix, payload).
uint8_t decodeDataByte(uint8_t prefix, uint8_t payload);

// The bootloader's command interpreter over the flash of the processor it
// runs in. The application area starts at address 0; the bootloader itself
// sits above it and is never written.
class BootloaderCore {
  public:
    BootloaderCore(uint32_t pageBytes, uint32_t appBytes);

    uint32_t pageBytes() const { return pageBytes_; }
    uint32_t appBytes() const { return appBytes_; }

    // What entering the bootloader leaves behind: pointer 0, empty page
    // buffer, no version announced.
    void reset();

    struct Step {
        std::vector<uint8_t> reply;
        Micros busy = 0;  // time of the real part, used when asked for
        bool startApplication = false;
    };
    // One byte of the bootloader's input. currentVersion is the version the
    // device carries now, against which an announced version is checked.
    Step feed(uint8_t b, std::vector<uint8_t>& flash, int currentVersion);

    // The version word of the last 249, unless it was 65535 (take anything).
    std::optional<int> announcedVersion() const { return announced_; }
    bool forced() const { return forced_; }
    // True after 249 announced the version the device already carries: the
    // bootloader then leaves its flash alone until it is entered anew.
    bool refused() const { return refused_; }

    uint32_t writePointer() const { return pointer_; }

    // An application is there when its reset vector is not erased.
    static bool applicationPresent(const std::vector<uint8_t>& flash);

  private:
    Step execute(uint8_t command, std::vector<uint8_t>& flash, int currentVersion);
    void clearBuffer();

    uint32_t pageBytes_;
    uint32_t appBytes_;
    std::vector<uint8_t> buffer_;
    uint32_t position_ = 0;  // next byte of the page buffer
    uint32_t pointer_ = 0;   // flash address of the page the buffer goes to
    std::optional<uint8_t> prefix_;
    std::optional<int> announced_;
    bool forced_ = false;
    bool refused_ = false;
};

// Main version of the image in flash from its signature block ($A5 $55 then
// 5, 6 or 7; version at +3), if there is one.
std::optional<int> signatureBlockVersion(const std::vector<uint8_t>& flash, uint32_t size);

// The byte after the first $A5 $AA $55 marker, if there is one.
std::optional<int> versionMarker(const std::vector<uint8_t>& flash, uint32_t size);

}  // namespace zembo::sim
