#include "formats/crypt.h"

#include "core/shared_values.h"

namespace zembo::formats {

static_assert(shared::CRYPT_TABLE_SIZE == CryptKeys::TABLE_SIZE);
static_assert(shared::CRYPT_START_INDEX >= 0 && shared::CRYPT_START_INDEX < CryptKeys::TABLE_SIZE);

CryptKeys::CryptKeys() : index_(shared::CRYPT_START_INDEX) {
    // The recurrence runs on the full values; only the finished entries are
    // cut to six bits.
    int64_t k = shared::CRYPT_SEED;
    table_[0] = static_cast<uint8_t>(k & 63);
    for (int32_t i = 1; i < TABLE_SIZE; ++i) {
        k = (k * shared::CRYPT_MULTIPLIER + shared::CRYPT_ADDEND + i) % shared::CRYPT_MODULUS;
        table_[static_cast<std::size_t>(i)] = static_cast<uint8_t>(k & 63);
    }
}

bool CryptKeys::unscramble(std::string& line) {
    for (char& c : line) {
        const int v = static_cast<unsigned char>(c) - table_[static_cast<std::size_t>(index_)];
        if (v < 0) {
            return false;
        }
        c = static_cast<char>(v);
        index_ = (index_ + 1) % TABLE_SIZE;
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
        index_ = (index_ + 1) % TABLE_SIZE;
    }
    return true;
}

}  // namespace zembo::formats
