#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace zembo::station {

// SHA-256 over bytes fed in pieces; a job pins its image by this hash.
class Sha256 {
  public:
    Sha256();
    void add(std::span<const uint8_t> bytes);
    std::array<uint8_t, 32> finish();

  private:
    void block(const uint8_t* p);

    std::array<uint32_t, 8> h_;
    std::array<uint8_t, 64> buffer_{};
    std::size_t used_ = 0;
    uint64_t length_ = 0;
};

// The hash as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::span<const uint8_t> bytes);
// The hash of a file's content; nothing when it cannot be read.
std::optional<std::string> sha256OfFile(const std::filesystem::path& path);

}  // namespace zembo::station
