#pragma once

// Hexadecimal digits in and out, for the text formats.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/memory_image.h"

namespace zembo::formats {

// Digit values by character code, -1 for anything that is no hexadecimal
// digit. A table, because random data makes the comparisons of a chain of
// ranges mispredict on nearly every digit.
inline constexpr auto kHexValues = [] {
    struct Table {
        int8_t v[256];
    } t{};
    for (int c = 0; c < 256; ++c) {
        t.v[c] = -1;
    }
    for (int c = '0'; c <= '9'; ++c) {
        t.v[c] = static_cast<int8_t>(c - '0');
    }
    for (int c = 'A'; c <= 'F'; ++c) {
        t.v[c] = static_cast<int8_t>(c - 'A' + 10);
        t.v[c + 32] = static_cast<int8_t>(c - 'A' + 10);
    }
    return t;
}();

// 0..15 for a hexadecimal digit of either case, -1 for anything else.
inline int hexDigit(char c) {
    return kHexValues.v[static_cast<unsigned char>(c)];
}

// The field of `len` digits at offset `off` (counted from 0). A field that
// runs past the end of the line, or holds anything but hexadecimal digits,
// is not a number.
inline bool hexField(std::string_view line, std::size_t off, std::size_t len, uint64_t& value) {
    if (len == 0 || len > 16 || off > line.size() || line.size() - off < len) {
        return false;
    }
    uint64_t v = 0;
    int bad = 0;
    for (std::size_t i = 0; i < len; ++i) {
        const int d = hexDigit(line[off + i]);
        bad |= d;
        v = (v << 4) | static_cast<uint64_t>(d & 15);
    }
    if (bad < 0) {
        return false;
    }
    value = v;
    return true;
}

inline bool hexField(std::string_view line, std::size_t off, std::size_t len, uint32_t& value) {
    uint64_t v = 0;
    if (len > 8 || !hexField(line, off, len, v)) {
        return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

inline constexpr char kHexUpper[] = "0123456789ABCDEF";

inline char* putHex2(char* p, uint32_t v) {
    p[0] = kHexUpper[(v >> 4) & 15];
    p[1] = kHexUpper[v & 15];
    return p + 2;
}

inline char* putHex4(char* p, uint32_t v) {
    putHex2(p, v >> 8);
    return putHex2(p + 2, v);
}

inline char* putHex6(char* p, uint32_t v) {
    putHex2(p, v >> 16);
    return putHex4(p + 2, v);
}

// The sum of the two digit values of a byte.
inline uint32_t nibbleSum(uint32_t b) {
    return ((b >> 4) & 15) + (b & 15);
}

// Bytes a .. a+n-1 of the image; addresses outside it read as 0.
inline void fetchBytes(const MemoryImage& image, int64_t a, std::size_t n, uint8_t* dst) {
    if (a >= 0 && a + static_cast<int64_t>(n) - 1 <= MemoryImage::kLastAddress) {
        image.copyBytes(static_cast<int32_t>(a), n, dst);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const int64_t x = a + static_cast<int64_t>(i);
        dst[i] = (x >= 0 && x <= MemoryImage::kLastAddress)
                     ? static_cast<uint8_t>(image.byteAt(static_cast<int32_t>(x)))
                     : 0;
    }
}

// writeByte for an address that may lie far outside the image's range of
// 32-bit numbers; such bytes are not stored and do not move the marks, but
// the image counts them.
inline void storeByte(MemoryImage& image, int64_t adr, uint32_t b) {
    if (adr >= 0 && adr <= MemoryImage::kLastAddress) {
        image.writeByte(static_cast<int32_t>(adr), static_cast<int32_t>(b));
    } else {
        ++image.bytesOutside;
    }
}

}  // namespace zembo::formats
