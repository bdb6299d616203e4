/*
 * Makes the temporary names SafeFileWriter uses beside a target, and replaceFile, which takes one
 * writer through open, write and commit for a file's whole new content.
 */
#include "core/safe_file.h"

#include <atomic>
#include <chrono>

#include "core/safe_file_names.h"
#include "core/utf8_path.h"

namespace zembo {

namespace {

std::string uniqueToken(uint64_t processId) {
    // The counter differs on every call within the process, so two names made in the same clock
    // tick still differ.
    static std::atomic<uint64_t> counter{0};
    uint64_t x =
        processId << 32 ^ counter.fetch_add(1) ^
        static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) *
            0x9E3779B97F4A7C15ull;
    // splitmix64's finaliser spreads every input bit over the token.
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Eight base-36 digits, least significant first.
    std::string token(8, '0');
    for (char& c : token) {
        c = kDigits[x % 36];
        x /= 36;
    }
    return token;
}

}  // namespace

std::string temporaryNameBeside(const std::filesystem::path& target, uint64_t processId) {
    // 240 bytes of name plus ".~" and the 8-character token make at most 250 bytes.
    constexpr std::size_t kKeep = 240;
    std::string name = utf8FromPath(target.filename());
    if (name.size() > kKeep) {
        name.resize(kKeep);
    }
    return utf8FromPath(target.parent_path() / pathFromUtf8(name + ".~" + uniqueToken(processId)));
}

std::error_code replaceFile(const std::filesystem::path& target, std::string_view content) {
    SafeFileWriter writer;
    // The chain stops at the first failing step, so the error reported is that step's; an
    // uncommitted writer discards its temporary file when destroyed.
    if (!writer.open(target) || !writer.write(content) || !writer.commit()) {
        return writer.error();
    }
    return {};
}

}  // namespace zembo
