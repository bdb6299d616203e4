#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/memory_image.h"
#include "protocol/box_protocol.h"

namespace zembo::ui {

// The memories the dump viewer shows.
enum class DumpMode { CpuFlash, CpuRam, ZemboFlash, File, CpuEeprom };

// The line of 16 bytes after its prefix: each byte as two upper-case hex
// digits and a blank, three blanks, then the bytes as characters (32..126
// as themselves, anything else "."). Only the low byte of each value shows.
std::string dumpBytes(const std::array<int32_t, 16>& bytes);

// "  " + address with `digits` hex digits + six blanks + the bytes.
std::string dumpLine(int32_t address, int digits, const std::array<int32_t, 16>& bytes);

// " S" + sector + "/" + four-digit offset + three blanks + the bytes.
std::string flashLine(int32_t sector, int32_t offset, const std::array<int32_t, 16>& bytes);

// The three lines every dump starts with: a blank line of two blanks, the
// heading, and again two blanks.
std::vector<std::string> dumpHeader(const std::string& heading);

// What one read produced: the lines so far and, when the read stopped, the
// error box's text.
struct DumpResult {
    std::vector<std::string> lines;
    std::string error;
};

// Called between lines so the window stays alive during the box's reads.
using DumpPump = std::function<void()>;
// Called once a box dump begins, before its first read, with its three
// heading lines: the window empties its text and shows them while the box
// is read (up to some 15 seconds for a flash sector).
using DumpBegin = std::function<void(const std::vector<std::string>& header)>;

// The memory image from ADR on, to endAddress, at least one line.
DumpResult imageDump(const MemoryImage& image, int32_t from);
// The target's flash, 256 bytes from ADR (programming mode entered first).
DumpResult showRom(BoxProtocol& box, int32_t from, const DumpPump& pump = {},
                   const DumpBegin& begin = {});
// The box's RAM, 256 bytes from ADR.
DumpResult showRam(BoxProtocol& box, int32_t from, const DumpPump& pump = {},
                   const DumpBegin& begin = {});
// Sector ADR of the box's data flash, 16384 bytes. A box whose flash is not
// ready ends it before it begins.
DumpResult showFlash(BoxProtocol& box, int32_t from, const DumpPump& pump = {},
                     const DumpBegin& begin = {});

inline constexpr const char* kEepromHeading = "  Adresse   EEPROM-Daten";
// The error for an EEPROM dump that would start at or after its end.
std::string eepromEndText(uint32_t eepromBytes);
// The target's EEPROM as read, from ADR to its end, four-digit addresses.
// ADR at or after the end gives no lines but eepromEndText.
DumpResult eepromDump(const std::vector<uint8_t>& eeprom, int32_t from);

}  // namespace zembo::ui
