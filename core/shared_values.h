#pragma once

// Values that the program shares with the other side of a conversation: the
// box's firmware and bootloader, the fixtures' bootloader and the scrambling
// tool. Both this program and the virtual box take them from here, and
// nowhere else, so the two sides can never drift apart.

#include <array>
#include <cstdint>

namespace zembo::shared {

// Resynchronises the box's command parser. None of the four is a command
// byte (192..249); the sequence is always followed by 192 fillers.
inline constexpr std::array<uint8_t, 4> kResyncPattern{0x5A, 0x3C, 0x96, 0x69};

// DMX channels 0..3 of the frames that send fixtures of one device type
// into their bootloader and back out of it.
inline constexpr std::array<uint8_t, 4> kBootloaderGuard{0x42, 0x4C, 0x44, 0x52};

// Tunnel bytes 3..6 after command 206 that open the fixtures' tunnel mode.
inline constexpr std::array<uint8_t, 4> kTunnelGuard{0x54, 0x4E, 0x4C, 0x21};

// Seven-bit masks of the bootloader's data words: one for bytes with bit 7
// clear, one for bytes with bit 7 set.
inline constexpr uint8_t kPayloadMaskLow = 0x35;
inline constexpr uint8_t kPayloadMaskHigh = 0x4A;

// Remote programming over DMX, where the fixtures never answer and the box's
// tunnel buffer level is the only sign of life: this many level queries in a
// row without an answer mean the box has gone silent, and the run ends.
inline constexpr int kDmxSilentPolls = 3;
// Before a page is programmed the tunnel buffer must have drained; a box
// whose buffer stays filled this long is given up on. The pause sits
// between the queries of that wait.
inline constexpr int32_t kDmxDrainLimitMs = 3000;
inline constexpr uint16_t kDmxDrainPauseMs = 5;

// Key table generator of scrambled Intel HEX files:
// key[0] = seed; key[i] = (key[i-1] * multiplier + addend + i) mod modulus;
// every entry is then cut to its low 6 bits. Decoding starts at the index.
inline constexpr int64_t kCryptSeed = 0x2F1B;
inline constexpr int64_t kCryptMultiplier = 75;
inline constexpr int64_t kCryptAddend = 74;
inline constexpr int64_t kCryptModulus = 65537;
inline constexpr int32_t kCryptStartIndex = 1234;
inline constexpr int32_t kCryptTableSize = 4096;

// Replies in a row a read-back of the target may miss before it counts the
// box as gone and stops, instead of waiting out every remaining address.
inline constexpr int kReadbackMissingLimit = 4;

}  // namespace zembo::shared
