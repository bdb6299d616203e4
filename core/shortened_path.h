#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace zembo {

// The mark that stands for the cut-out middle of a long path in the
// programming windows' file labels: two steps up, written with this
// platform's separator ("..\.." on Windows, "../.." elsewhere), so that the
// kept ends and the mark read as one path.
inline std::string pathGapMark() {
    const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
    return std::string("..") + separator + "..";
}

// `name` whole up to `longest` characters; otherwise its first 10, the gap
// mark and its last `tail`.
inline std::string shortenedPath(const std::string& name, std::size_t longest, std::size_t tail) {
    if (name.size() <= longest) {
        return name;
    }
    return name.substr(0, 10) + pathGapMark() + name.substr(name.size() - tail);
}

}  // namespace zembo
