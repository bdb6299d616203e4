/*
 * Turns memory contents into the text lines of the dump viewer. The formatting helpers build each
 * 16-byte line, and each dump function collects a DumpResult from a file image, the target's flash
 * or EEPROM, the box's RAM, or one sector of the box's data flash. Box dumps first hand their
 * three heading lines to the begin callback and then read the box line by line, calling the pump
 * between lines so the window keeps handling events. A failed flash read stops the dump, keeping
 * the lines gathered so far and setting the error text.
 */
#include "ui/dump_model.h"

#include <cstdio>

namespace zembo::ui {

namespace {

// The width from digits is only a minimum, so wider values print in full: 0x12345 with 4 digits
// gives 12345. The cast to unsigned makes %X print the value's bits.
std::string hex(int32_t value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, static_cast<unsigned>(value));
    return buffer;
}

// An empty std::function is allowed here, so every dump can also run without a pump.
void pumpIf(const DumpPump& pump) {
    if (pump) {
        pump();
    }
}

// The heading of a box dump, shown before the box is read.
std::vector<std::string> beginDump(const std::string& heading, const DumpBegin& begin) {
    std::vector<std::string> header = dumpHeader(heading);
    // The header goes out before any box read, so the window can show it during the slow read. The
    // same lines also start the returned result.
    if (begin) {
        begin(header);
    }
    return header;
}

}  // namespace

std::string dumpBytes(const std::array<int32_t, 16>& bytes) {
    std::string pairs;
    std::string chars;
    for (int32_t value : bytes) {
        // Only the low byte counts: 0x141 shows as 41 and as 'A'.
        const int32_t b = value & 0xFF;
        pairs += hex(b, 2) + " ";
        // Only printable ASCII shows as itself. Control bytes and bytes above 126 show as '.'.
        chars += (b >= 32 && b <= 126) ? static_cast<char>(b) : '.';
    }
    // Each hex pair already ends in a blank, so the gap before the characters is four blanks wide.
    return pairs + "   " + chars;
}

std::string dumpLine(int32_t address, int digits, const std::array<int32_t, 16>& bytes) {
    return "  " + hex(address, digits) + "      " + dumpBytes(bytes);
}

std::string flashLine(int32_t sector, int32_t offset, const std::array<int32_t, 16>& bytes) {
    return " S" + std::to_string(sector) + "/" + hex(offset, 4) + "   " + dumpBytes(bytes);
}

std::vector<std::string> dumpHeader(const std::string& heading) {
    return {"  ", heading, "  "};
}

DumpResult imageDump(const MemoryImage& image, int32_t from) {
    DumpResult r{dumpHeader("  Adresse   Intel-HEX Daten der Datei"), {}};
    int32_t address = from;
    // The do-while gives at least one line even when from lies past endAddress. A line is made
    // while its start is at or before endAddress, so the last line can reach up to 15 bytes beyond
    // it.
    do {
        std::array<int32_t, 16> bytes{};
        for (int i = 0; i < 16; ++i) {
            bytes[static_cast<std::size_t>(i)] = image.byteAt(address + i);
        }
        r.lines.push_back(dumpLine(address, 6, bytes));
        address += 16;
    } while (address <= image.endAddress);
    return r;
}

DumpResult showRom(BoxProtocol& box, int32_t from, const DumpPump& pump, const DumpBegin& begin) {
    DumpResult r{beginDump("  Adresse   AVR-Daten", begin), {}};
    // The caller has just identified the box; this identification only
    // starts the programming mode.
    BoxIdentity identity;
    box.INITPROGMODE(identity);
    // The dump is sixteen lines of 16 bytes, 256 bytes in all. Each byte is read by its own
    // address.
    for (int line = 0; line < 16; ++line) {
        const int32_t address = from + 16 * line;
        std::array<int32_t, 16> bytes{};
        for (int i = 0; i < 16; ++i) {
            bytes[static_cast<std::size_t>(i)] = box.READAVRBYTE(address + i);
        }
        r.lines.push_back(dumpLine(address, 6, bytes));
        pumpIf(pump);
    }
    return r;
}

DumpResult showRam(BoxProtocol& box, int32_t from, const DumpPump& pump, const DumpBegin& begin) {
    DumpResult r{beginDump("  Adresse   ZEMBO-RAM Daten", begin), {}};
    // The RAM address is set only once and READZEMBORAM takes no address. The address counter here
    // only labels the start of each line.
    box.SETRAMADR(from);
    int32_t address = from;
    for (int line = 0; line < 16; ++line) {
        const int32_t first = address;
        std::array<int32_t, 16> bytes{};
        for (int i = 0; i < 16; ++i) {
            bytes[static_cast<std::size_t>(i)] = box.READZEMBORAM();
            ++address;
        }
        r.lines.push_back(dumpLine(first, 4, bytes));
        pumpIf(pump);
    }
    return r;
}

DumpResult showFlash(BoxProtocol& box, int32_t from, const DumpPump& pump, const DumpBegin& begin) {
    DumpResult r;
    // When this reset fails, no header is passed to begin and the result has no lines, only the
    // error.
    if (!box.RESETFLASHPROG()) {
        r.error = "Keine Verbindung zum ZEMBO";
        return r;
    }
    r.lines = beginDump("  Adresse   ZEMBO-Flash Daten", begin);
    box.SENDFLASHSECT(from);
    Block32 block{};
    // 1024 lines of 16 bytes make the sector's 16384 bytes. Each line takes two reads into the
    // block and uses only its first eight entries each time.
    for (int line = 0; line < 1024; ++line) {
        std::array<int32_t, 16> bytes{};
        for (int half = 0; half < 2; ++half) {
            box.READBYTEFROMFLASH(block);
            for (int i = 0; i < 8; ++i) {
                // A negative entry means no byte came. The dump stops with the lines made so far
                // and the error set.
                if (block[static_cast<std::size_t>(i)] < 0) {
                    r.error = "Keine Daten erhalten";
                    return r;
                }
                bytes[static_cast<std::size_t>(8 * half + i)] = block[static_cast<std::size_t>(i)];
            }
        }
        r.lines.push_back(flashLine(from, 16 * line, bytes));
        // The pump runs only every 16 lines, 64 times per sector, rather than after every line as
        // in the RAM and ROM dumps.
        if (line % 16 == 15) {
            pumpIf(pump);
        }
    }
    return r;
}

std::string eepromEndText(uint32_t eepromBytes) {
    return "Das EEPROM hat nur " + std::to_string(eepromBytes) + " Bytes";
}

DumpResult eepromDump(const std::vector<uint8_t>& eeprom, int32_t from) {
    DumpResult r;
    const std::size_t size = eeprom.size();
    // A negative start, or one at or past the end, gives only the error text. With 1024 bytes and
    // from 1024, that text is "Das EEPROM hat nur 1024 Bytes".
    if (from < 0 || static_cast<std::size_t>(from) >= size) {
        r.error = eepromEndText(static_cast<uint32_t>(size));
        return r;
    }
    r.lines = dumpHeader(kEepromHeading);
    // Every AVR's EEPROM is a whole number of 16-byte lines.
    for (std::size_t address = static_cast<std::size_t>(from); address + 16 <= size;
         address += 16) {
        // A start that is not a multiple of 16 drops the last partial line. With from 8 in 1024
        // bytes, the last line starts at 1000 and bytes 1016..1023 are left out.
        std::array<int32_t, 16> bytes{};
        for (std::size_t i = 0; i < 16; ++i) {
            bytes[i] = eeprom[address + i];
        }
        r.lines.push_back(dumpLine(static_cast<int32_t>(address), 4, bytes));
    }
    return r;
}

}  // namespace zembo::ui
