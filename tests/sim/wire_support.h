#pragma once

// Raw wire bytes as the program puts them on the line, written out from the
// protocol description, and a small driver that feeds them to the model at
// chosen times.

#include <cstdint>
#include <initializer_list>
#include <numeric>
#include <vector>

#include "core/shared_values.h"
#include "sim/box_model.h"

namespace zembo::sim::test {

using Bytes = std::vector<uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

inline Bytes repeat(uint8_t b, std::size_t n) {
    return Bytes(n, b);
}

inline uint8_t sum8(const Bytes& bytes) {
    return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

// One identification attempt: fillers, resync pattern, fillers, 193.
inline Bytes identifyAttempt() {
    const auto& p = shared::kResyncPattern;
    return cat({repeat(192, 4), Bytes(p.begin(), p.end()), repeat(192, 5), {193}});
}

inline Bytes setAddress(uint32_t a) {
    return {240, static_cast<uint8_t>(a),      241, static_cast<uint8_t>(a >> 8),
            249, static_cast<uint8_t>(a >> 16)};
}

// SETDMXDATABYTE with the channel sent.
inline Bytes dmxLevelAt(int channel, uint8_t level) {
    return {224,
            static_cast<uint8_t>(channel & 127),
            235,
            static_cast<uint8_t>((channel >> 7) & 127),
            static_cast<uint8_t>(level & 0x80 ? 237 : 236),
            static_cast<uint8_t>(level & 127)};
}
// SETDMXDATABYTE at the box's current channel.
inline Bytes dmxLevel(uint8_t level) {
    return {static_cast<uint8_t>(level & 0x80 ? 237 : 236), static_cast<uint8_t>(level & 127)};
}

inline Bytes tunnel(uint8_t b) {
    return {static_cast<uint8_t>(b & 0x80 ? 239 : 238), static_cast<uint8_t>(b & 127)};
}

// A bootloader data word: two bytes, each as prefix and masked payload.
inline Bytes dataWord(uint8_t x1, uint8_t x2) {
    auto enc = [](uint8_t b) {
        const bool high = b & 0x80;
        const uint8_t mask = high ? shared::kPayloadMaskHigh : shared::kPayloadMaskLow;
        return Bytes{static_cast<uint8_t>(high ? 255 : 254),
                     static_cast<uint8_t>((b ^ mask) & 127)};
    };
    return cat({enc(x1), enc(x2)});
}

// Everything through the tunnel: each line byte becomes a tunnel pair.
inline Bytes throughTunnel(const Bytes& bytes) {
    Bytes out;
    for (uint8_t b : bytes) {
        const Bytes t = tunnel(b);
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

// The model with a host-side clock: send at the current time, let time pass,
// collect what has come back.
class Wire {
  public:
    explicit Wire(const BoxConfig& config = {}) : box(config) {}

    // Sends, waits `wait` and returns every reply byte that arrived meanwhile.
    Bytes send(const Bytes& bytes, Micros wait = millis(1)) {
        box.hostWrite(bytes, t);
        return pass(wait);
    }
    Bytes pass(Micros d) {
        t += d;
        return box.hostRead(t);
    }

    BoxModel box;
    Micros t = 0;
};

}  // namespace zembo::sim::test
