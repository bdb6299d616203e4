#pragma once

#include <cstddef>
#include <cstdint>

// The firmware's command bytes as the box reads them. The box keeps its own
// list rather than the program's, so that a wrong byte on either side shows.

namespace zembo::sim {

// Firmware command bytes.
namespace cmd {
inline constexpr uint8_t kFiller = 192;
inline constexpr uint8_t kIdentify = 193;
inline constexpr uint8_t kParameters = 194;
inline constexpr uint8_t kReadRam = 195;
inline constexpr uint8_t kDmxOff = 196;
inline constexpr uint8_t kDmxOn = 197;
inline constexpr uint8_t kDmxBufferLevel = 199;
inline constexpr uint8_t kStartBootloader = 202;
inline constexpr uint8_t kDmxPrepare = 205;
inline constexpr uint8_t kDmxTunnel = 206;
inline constexpr uint8_t kProgrammingEnable = 208;
inline constexpr uint8_t kReleaseReset = 209;
inline constexpr uint8_t kChipErase = 210;
inline constexpr uint8_t kReadByte = 211;
inline constexpr uint8_t kEraseSector = 213;
inline constexpr uint8_t kReadFlash = 214;
inline constexpr uint8_t kExecuteRead = 215;
inline constexpr uint8_t kWritePage = 216;
inline constexpr uint8_t kResetFlashPointer = 217;
inline constexpr uint8_t kMoveBlock = 218;
inline constexpr uint8_t kProgramPageRest = 220;
inline constexpr uint8_t kSkipBlock = 221;
inline constexpr uint8_t kLowSeven = 224;
inline constexpr uint8_t kRamHigh = 225;
inline constexpr uint8_t kSlotRecord = 227;
inline constexpr uint8_t kSelectSector = 228;
inline constexpr uint8_t kSlotCount = 229;
inline constexpr uint8_t kLoadBlock = 231;
inline constexpr uint8_t kCheckSlot = 232;
inline constexpr uint8_t kDmxHigh = 235;
inline constexpr uint8_t kDmxLevel = 236;
inline constexpr uint8_t kDmxLevelHigh = 237;
inline constexpr uint8_t kTunnelByte = 238;
inline constexpr uint8_t kTunnelByteHigh = 239;
inline constexpr uint8_t kAddressLow = 240;
inline constexpr uint8_t kAddressMiddle = 241;
inline constexpr uint8_t kWriteByte = 242;
inline constexpr uint8_t kWriteLockClassic = 243;
inline constexpr uint8_t kInstructionByte1 = 244;
inline constexpr uint8_t kLoadPage = 245;
inline constexpr uint8_t kExecuteWrite = 246;
inline constexpr uint8_t kAddressHigh = 249;
}  // namespace cmd

inline constexpr uint8_t kProgrammingEnableEcho = 0x53;

// The sum the box puts in its checksum replies: the bytes added modulo 256.
inline uint8_t sumOf(const uint8_t* data, std::size_t n) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += data[i];
    }
    return static_cast<uint8_t>(sum);
}

}  // namespace zembo::sim
