#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace zembo {

// A temporary name (UTF-8) beside `target` for SafeFileWriter, with eight
// characters that no other writer, in this process (`processId`) or another
// one on any machine sharing the folder, is likely to pick at the same
// moment; the exclusive create settles the unlikely case. A long file name
// is shortened so the temporary name still fits the folder's limit of 255
// bytes.
std::string temporaryNameBeside(const std::filesystem::path& target, uint64_t processId);

}  // namespace zembo
