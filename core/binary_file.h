#pragma once

#include <cstdio>
#include <filesystem>

namespace zembo {

// std::fopen for a path of any name, always in binary mode: the bytes read
// are the bytes in the file on every system (Windows' text mode would turn
// CR LF into LF and stop at a Ctrl-Z). `mode` as fopen takes it.
std::FILE* openBinaryFile(const std::filesystem::path& path, const char* mode);

}  // namespace zembo
