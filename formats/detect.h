#pragma once

// Guessing a file's type from its content, and the short type names of the
// command line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zembo::formats {

// The rule, as the command line documents it. The first 64 KiB decide:
//  0. the four bytes 0x7F "ELF" first: ELF (9);
//  1. a first line that is the scramble marker: Intel HEX (2);
//  2. any byte other than tab, LF, CR and the printable ASCII characters:
//     binary (0);
//  3. otherwise the first line whose first non-blank character is one of
//     these: ":" Intel HEX (2); "S" and a digit: Motorola, S1 (6), S2 (7) or
//     S3 (8) by the first S1, S2 or S3 record (S1 if there is none); "/"
//     Tektronix (4); "%" Tektronix extended (5); a hexadecimal digit: hex
//     dump (1);
//  4. no such line: binary (0).
int32_t detectFileType(std::string_view head);
// The same for a file; a file that cannot be read counts as binary, so that
// loading it gives the reader's own message.
int32_t detectFileTypeOf(const std::string& name);

// The type to open a file with when the user chose `chosen`: an ELF file
// is one whatever was chosen, and a file that is none while ELF was chosen
// gets the type its content names.
int32_t typeForOpening(const std::string& name, int32_t chosen);

// A type's code in decimal or its short name (formats/file_types.h).
std::optional<int32_t> parseTypeName(std::string_view text);
// The same for the types a file can be saved as.
std::optional<int32_t> parseSaveTypeName(std::string_view text);
// The short name of a type code; empty for a code without a type.
std::string_view shortTypeName(int32_t type);

inline constexpr const char* kDetectionRule =
    "Without a type the content decides (first 64 KiB):\n"
    "  the bytes 0x7F 'ELF' first                  -> elf\n"
    "  a first line A050098235634CX (scrambled)    -> intel\n"
    "  any byte not TAB, LF, CR or printable ASCII -> bin\n"
    "  else the first line whose first non-blank character is\n"
    "    ':' -> intel   'S'+digit -> s1/s2/s3 (kind of the first S1/S2/S3 record)\n"
    "    '/' -> tek     '%' -> tek-ext   a hex digit -> hexdump\n"
    "  no such line -> bin\n";

}  // namespace zembo::formats
