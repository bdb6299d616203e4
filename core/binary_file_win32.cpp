#include <string>

#include "core/binary_file.h"

namespace zembo {

std::FILE* openBinaryFile(const std::filesystem::path& path, const char* mode) {
    // The wide form: the narrow one reads the name in the ANSI code page.
    std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    if (wideMode.find(L'b') == std::wstring::npos) {
        wideMode += L'b';
    }
    return ::_wfopen(path.c_str(), wideMode.c_str());
}

}  // namespace zembo
