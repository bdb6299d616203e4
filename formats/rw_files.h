#pragma once

// Image files in and out of the memory image: the nine file types, their
// readers and writers, and the two dispatchers every caller goes through.
//
// Every routine returns a result text of at most 255 characters: empty on
// success, otherwise the message for the user in the language of
// the language passed in (some messages exist in English only).

#include <cstdint>
#include <functional>
#include <string>

#include "core/job.h"
#include "core/settings.h"

namespace zembo {

inline constexpr int8_t kBinary = 0;
inline constexpr int8_t kHexDump = 1;
inline constexpr int8_t kIntelHex = 2;
inline constexpr int8_t kIntelHexExtended = 3;
inline constexpr int8_t kTektronixHex = 4;
inline constexpr int8_t kTektronixExtended = 5;
inline constexpr int8_t kMotorolaS1 = 6;
inline constexpr int8_t kMotorolaS2 = 7;
inline constexpr int8_t kMotorolaS3 = 8;
// avr-gcc's output, for loading only: it carries the chip's other memories
// beside the program memory (formats/elf_file.h).
inline constexpr int8_t kElf = 9;

// The first line of a scrambled Intel HEX file.
inline constexpr const char* kCryptMarker = "A050098235634CX";

// The type's name, English when language is 2 and German otherwise.
std::string fileTypeName(Language language, int32_t code);

// The low 24 bits of X as six upper-case hexadecimal digits.
void toHex6(int32_t X, std::string& hex);

// Shown at once when a file loads without error but leaves no data; the
// window program shows it in a message box. Gets the box's text.
using NoDataNotice = std::function<void(const std::string& text)>;

// Reads the named file of the given type into the job's image (and its ELF
// contents) and refreshes the data info; the file-type table picks the
// reader. A type code outside 0..9 only clears the image.
std::string loadImageFile(Job& job, Language language, const std::string& name, int32_t type,
                          const NoDataNotice& notice = {});
// Writes the job's image to the named file in the given type; a type code
// outside 0..8 writes nothing, and an ELF file is refused with a message.
// The file is replaced only once it is completely written; a failed save
// leaves an existing file as it was. A file the user may write in a folder
// the user may not is the exception: it is written in place.
std::string saveImageFile(const Job& job, Language language, const std::string& name, int32_t type);

// The "no data" box text for a file name (long names are shortened).
std::string noDataBoxText(Language language, const std::string& name);

// Why the last loadImageFile or saveImageFile of this thread could not find, open or
// create its file, in the system's words and naming the file
// ("/tmp/x.hex: Permission denied"); empty when its result was about
// anything else. The result texts keep their fixed wording, which names one
// cause for many; a caller with room for a second line shows this beneath.
std::string lastFileSystemReason();

// When the image's last load was handed bytes beyond the 16 MiB it holds
// (MemoryImage::bytesOutside), the text that says how many were left out;
// otherwise empty.
std::string outsideImageText(const Job& job, Language language);

// Writes the job's image as a scrambled Intel HEX file that the Intel HEX
// reader reads back; the messages are those of the Intel HEX writer.
std::string saveScrambledIntelHex(const Job& job, Language language, const std::string& name);

}  // namespace zembo
