#pragma once

// The readers and writers on byte streams, below the file-name routines of
// rw_files.h. Tests and fuzz targets use them on memory.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/job.h"
#include "core/settings.h"
#include "core/texts.h"
#include "formats/byte_io.h"

namespace zembo::formats {

// Each reader clears the image (clear) and fills it from the source; on a
// message, in the language given, it clears the image again. They do not
// run findDataInfo.
std::string readBinary(MemoryImage& image, Language language, ByteSource& in);
std::string readHexDump(MemoryImage& image, Language language, ByteSource& in);
std::string readIntelHex(MemoryImage& image, Language language, ByteSource& in);
std::string readTektronix(MemoryImage& image, Language language, ByteSource& in);
std::string readTektronixExt(MemoryImage& image, Language language, ByteSource& in);
std::string readMotorola(MemoryImage& image, Language language, ByteSource& in);
// readElf is in elf_file.h.
// The reader for a type code; a code outside 0..9 only clears the image.
// Every reader leaves job.elf empty unless it read an ELF file; adding a
// file on top of the image (clearBeforeLoad false) keeps what an ELF file left.
std::string readAs(Job& job, Language language, int32_t type, ByteSource& in);

// Why the writer of a type refuses the image (no data, too high a stop
// address), or empty when it writes it.
std::string refusalFor(const MemoryImage& image, Language language, int32_t type);
// The text (or bytes) of the writer of a type; only for an image the writer
// does not refuse. Types outside 0..8 write nothing.
void emitAs(const MemoryImage& image, int32_t type, TextOut& out);
// Refusal check and text into a sink in one: the result text as from the
// file writer, apart from the messages about creating the file.
std::string saveTo(const MemoryImage& image, Language language, int32_t type, ByteSink& sink);

void emitBinary(const MemoryImage& image, TextOut& out);
void emitHexDump(const MemoryImage& image, TextOut& out);
void emitIntelHex(const MemoryImage& image, TextOut& out);
void emitTektronix(const MemoryImage& image, TextOut& out);
void emitTektronixExt(const MemoryImage& image, TextOut& out);
void emitMotorola(const MemoryImage& image, int32_t recordKind, TextOut& out);

// Scrambles the lines of an Intel HEX text (CR LF line ends) behind the
// crypt marker.
std::string scrambleIntelHexText(std::string_view plain);

// A result text cut to 255 bytes, never inside a UTF-8 sequence.
std::string resultText(std::string text);

// The messages all readers and writers share.
std::string resetError(const std::string& name);
inline constexpr const char* kDiskNotReady = "Disk not ready";
std::string writeErrorText(Language language);
std::string noDataBufferText(Language language);
std::string stopAddressText(Language language);
// Why an image is not saved as an ELF file.
std::string elfIsReadOnly(Language language);

}  // namespace zembo::formats
