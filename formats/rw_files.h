#pragma once

// Image files in and out of the memory image: the nine file types, their
// readers and writers, and the two dispatchers every caller goes through.
//
// Every routine returns a result text of at most 255 characters: empty on
// success, otherwise the message for the user in the language of
// `state.settings.language` (some messages exist in English only).

#include <cstdint>
#include <functional>
#include <string>

#include "core/state.h"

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
std::string fileTypeName(const State& state, int32_t code);

// The low 24 bits of X as six upper-case hexadecimal digits.
void toHex6(int32_t X, std::string& hex);

// Shown at once when a file loads without error but leaves no data; the
// window program shows it in a message box. Gets the box's text.
using NoDataNotice = std::function<void(const std::string& text)>;

// Reads the named file of the given type into the image and refreshes the
// data info. A type code outside 0..9 only clears the image.
std::string loadImageFile(State& state, const std::string& name, int32_t type,
                          const NoDataNotice& notice = {});
// Writes the image to the named file in the given type; a type code outside
// 0..8 writes nothing, and an ELF file is refused with a message.
std::string saveImageFile(State& state, const std::string& name, int32_t type);

// The "no data" box text for a file name (long names are shortened).
std::string noDataBoxText(const State& state, const std::string& name);

// Why the last loadImageFile or saveImageFile of this thread could not find, open or
// create its file, in the system's words and naming the file
// ("/tmp/x.hex: Permission denied"); empty when its result was about
// anything else. The result texts keep their fixed wording, which names one
// cause for many; a caller with room for a second line shows this beneath.
std::string lastFileSystemReason();

// When the image's last load was handed bytes beyond the 16 MiB it holds
// (MemoryImage::bytesOutside), the text that says how many were left out;
// otherwise empty.
std::string outsideImageText(const State& state);

std::string loadBinary(State& state, const std::string& name);
std::string loadHexDump(State& state, const std::string& name);
std::string loadIntelHex(State& state, const std::string& name);
std::string loadTektronix(State& state, const std::string& name);
std::string loadTektronixExtended(State& state, const std::string& name);
std::string loadMotorola(State& state, const std::string& name);
std::string loadElf(State& state, const std::string& name);

// Writers replace the file only once it is completely written; a failed
// save leaves an existing file as it was. A file the user may write in a
// folder the user may not is the exception: it is written in place.
std::string saveBinary(State& state, const std::string& name);
std::string saveHexDump(State& state, const std::string& name);
std::string saveIntelHex(State& state, const std::string& name);
std::string saveTektronix(State& state, const std::string& name);
std::string saveTektronixExtended(State& state, const std::string& name);
std::string saveMotorola(State& state, const std::string& name, int32_t recordKind);

// Writes the image as a scrambled Intel HEX file that loadIntelHex reads
// back; the messages are those of saveIntelHex.
std::string saveScrambledIntelHex(State& state, const std::string& name);

}  // namespace zembo
