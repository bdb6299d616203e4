#pragma once

// The key stream of scrambled Intel HEX files, shared with the tool that
// scrambles them (core/shared_values.h holds its constants).

#include <array>
#include <cstdint>
#include <string>

namespace zembo::formats {

class CryptKeys {
  public:
    static constexpr int32_t kTableSize = 4096;

    CryptKeys();

    // Undoes the scrambling of one line in place, advancing the key index by
    // one per character. False when a character would fall below code 0.
    bool unscramble(std::string& line);
    // The scrambling tool's side. False when a character would rise above
    // code 255.
    bool scramble(std::string& line);

  private:
    std::array<uint8_t, kTableSize> table_{};
    int32_t index_;
};

}  // namespace zembo::formats
