#pragma once

// The application signature block: where an image says which device type,
// processor and version it is for, which fuses the processor needs, how a
// bootloader programs it, and the title the box shows.
//
// Type 7, the current one, around its magic at A:
//   A-8 A-7      reserved, 0        (dynamic block only)
//   A-6 A-5      erase time s, page programming time ms  (dynamic only)
//   A-4 A-3 A-2  page length, baud-rate code, minor version
//   A-1          device type
//   A..A+2       $A5 $55 $07
//   A+3          major version
//   A+4          processor code or generic CPU-ID
//   A+5..A+7     fuse low, high, extended
//   A+8..        title, then $00 bytes
// A static block keeps page length, baud rate and minor version at 0; a
// block with all three 0 reads as static, whatever lies before it.
// Older types the reader still accepts: type 5 ($A5 $55 $05, version, title)
// and type 6 ($A5 $55 $06, version, processor, one fuse byte below code 20
// or three from 20 on, title, then the application's CPU number).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zembo {

inline constexpr uint8_t kSignatureMagic = 0xA5;
inline constexpr uint8_t kSignatureMagic2 = 0x55;
// Titles are read up to this many characters; the rest is dropped.
inline constexpr std::size_t kSignatureTitleMax = 255;

struct SignatureBlock {
    int32_t type = 7;  // 5, 6 or 7; 0 for $A5 $55 followed by another byte
    int32_t version = 0;
    int32_t processor = 0;  // types 6 and 7
    int32_t fuseLow = 0;    // types 6 and 7
    int32_t fuseHigh = 0;   // type 7, and type 6 from code 20 on
    int32_t fuseExtended = 0;
    std::string title;
    int32_t cpuNumber = 0;  // type 6: the byte after the title's $00
    // Type 7 only.
    int32_t deviceType = 0;
    int32_t versionMinor = 0;
    int32_t baudRate = 0;
    int32_t pageLength = 0;
    int32_t pageProgramTime = 0;
    int32_t eraseTime = 0;
    // Type 7: a block for the dynamic bootloader, with the fields above; a
    // static block has them 0. The reader decides by the three bytes, a
    // writer by choice.
    bool dynamic = false;
};

// The image's byte at an address (readByte).
using SignatureByteAt = std::function<int32_t(int32_t)>;

// Reads the block whose magic is at A. Titles end at their $00 or where the
// address reaches `end`. Nothing when A does not hold $A5 $55. A type-7
// block that reads as static gives 0 for all its dynamic fields.
std::optional<SignatureBlock> parseSignatureBlock(const SignatureByteAt& byteAt, int32_t A,
                                                  int32_t end);

// A block's bytes, from the first byte that belongs to it: for type 7 the
// eight bytes before the magic of a dynamic block, or the four of a static
// one, which keeps page length, baud rate and minor version at 0 (the
// reserved bytes and the times stay whatever the image holds there); for types 5 and 6 the magic
// itself. The title is followed by `titleZeros` $00 bytes (type 6 then adds its CPU number).
struct EncodedSignatureBlock {
    std::vector<uint8_t> bytes;
    std::size_t magicAt = 0;  // index of the $A5 in `bytes`
};
EncodedSignatureBlock encodeSignatureBlock(const SignatureBlock& block, int titleZeros = 1);

}  // namespace zembo
