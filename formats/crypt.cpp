/*
 * Builds a fixed table of six-bit keys from the shared seed and recurrence. A line is scrambled by
 * shifting each character up by the next key, or unscrambled by shifting it down, starting at the
 * shared start index and wrapping at the table's end. index_ carries over between calls, so both
 * sides must pass a file's lines through one object in the same order.
 */
#include "formats/crypt.h"

#include "core/shared_values.h"

namespace zembo::formats {

static_assert(shared::kCryptTableSize == CryptKeys::kTableSize);
static_assert(shared::kCryptStartIndex >= 0 && shared::kCryptStartIndex < CryptKeys::kTableSize);

CryptKeys::CryptKeys() : index_(shared::kCryptStartIndex) {
    // The recurrence runs on the full values; only the finished entries are
    // cut to six bits.
    int64_t k = shared::kCryptSeed;
    table_[0] = static_cast<uint8_t>(k & 63);
    for (int32_t i = 1; i < kTableSize; ++i) {
        k = (k * shared::kCryptMultiplier + shared::kCryptAddend + i) % shared::kCryptModulus;
        table_[static_cast<std::size_t>(i)] = static_cast<uint8_t>(k & 63);
    }
}

bool CryptKeys::unscramble(std::string& line) {
    for (char& c : line) {
        const int v = static_cast<unsigned char>(c) - table_[static_cast<std::size_t>(index_)];
        // On false, the line is already changed up to this character and the index has moved past
        // those characters.
        if (v < 0) {
            return false;
        }
        c = static_cast<char>(v);
        index_ = (index_ + 1) % kTableSize;
    }
    return true;
}

bool CryptKeys::scramble(std::string& line) {
    for (char& c : line) {
        const int v = static_cast<unsigned char>(c) + table_[static_cast<std::size_t>(index_)];
        if (v > 255) {
            return false;
        }
        c = static_cast<char>(v);
        index_ = (index_ + 1) % kTableSize;
    }
    return true;
}

}  // namespace zembo::formats
