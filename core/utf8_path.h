#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zembo {

// Every file name the program holds as text is UTF-8: in its settings, its
// records, on its command line and in its windows. std::filesystem::path's
// own string constructor and string() take the system's narrow encoding
// instead, which on Windows is the ANSI code page: "Grüße.hex" would name
// another file there. These two are the only crossings between the two.
inline std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

inline std::string utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace zembo
