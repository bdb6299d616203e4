/*
 * Plain fopen: on POSIX, text and binary mode read the same bytes.
 */
#include "core/binary_file.h"

namespace zembo {

std::FILE* openBinaryFile(const std::filesystem::path& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

}  // namespace zembo
