#pragma once

// ELF32 files put together byte by byte, apart from the writer, so the
// tests of the reader do not trust the code they test it with: a header, one
// loadable program header per section that asks for one, the sections'
// bytes, the section name table and the section headers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zembo::test {

struct TestSection {
    std::string name;
    uint32_t address = 0;  // sh_addr
    std::string bytes;
    // The load address of the section's program header; none: the section
    // gets no program header.
    std::optional<uint32_t> load;
    uint32_t type = 1;   // SHT_PROGBITS
    uint32_t flags = 2;  // SHF_ALLOC
};

struct TestElf {
    uint8_t elfClass = 1;   // ELFCLASS32
    uint8_t byteOrder = 1;  // ELFDATA2LSB
    uint16_t type = 2;      // ET_EXEC
    uint16_t machine = 83;  // EM_AVR
    uint32_t flags = 5;
    std::vector<TestSection> sections;

    std::string bytes() const {
        std::string names(1, '\0');
        std::vector<uint32_t> nameAt;
        for (const TestSection& s : sections) {
            nameAt.push_back(static_cast<uint32_t>(names.size()));
            names += s.name + '\0';
        }
        const uint32_t shstrtabName = static_cast<uint32_t>(names.size());
        names += std::string(".shstrtab") + '\0';

        uint32_t phnum = 0;
        for (const TestSection& s : sections) {
            phnum += s.load ? 1 : 0;
        }
        const uint32_t phoff = phnum ? 52 : 0;
        uint32_t offset = 52 + 32 * phnum;
        std::vector<uint32_t> dataAt;
        for (const TestSection& s : sections) {
            dataAt.push_back(offset);
            offset += s.type == 8 ? 0 : static_cast<uint32_t>(s.bytes.size());  // SHT_NOBITS
        }
        const uint32_t namesAt = offset;
        offset += static_cast<uint32_t>(names.size());
        const uint32_t shoff = (offset + 3) & ~3u;
        const uint32_t shnum = static_cast<uint32_t>(sections.size()) + 2;

        std::string out;
        out += std::string(
            "\x7F"
            "ELF",
            4);
        out += static_cast<char>(elfClass);
        out += static_cast<char>(byteOrder);
        out += '\1';
        out += std::string(9, '\0');
        put16(out, type);
        put16(out, machine);
        put32(out, 1);
        put32(out, 0);  // entry
        put32(out, phoff);
        put32(out, shoff);
        put32(out, flags);
        put16(out, 52);
        put16(out, 32);
        put16(out, static_cast<uint16_t>(phnum));
        put16(out, 40);
        put16(out, static_cast<uint16_t>(shnum));
        put16(out, static_cast<uint16_t>(shnum - 1));
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const TestSection& s = sections[i];
            if (!s.load) {
                continue;
            }
            const uint32_t size = static_cast<uint32_t>(s.bytes.size());
            put32(out, 1);  // PT_LOAD
            put32(out, dataAt[i]);
            put32(out, s.address);
            put32(out, *s.load);
            put32(out, s.type == 8 ? 0 : size);
            put32(out, size);
            put32(out, 6);
            put32(out, 1);
        }
        for (const TestSection& s : sections) {
            if (s.type != 8) {
                out += s.bytes;
            }
        }
        out += names;
        out.resize(shoff, '\0');
        out += std::string(40, '\0');
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const TestSection& s = sections[i];
            sectionHeader(out, nameAt[i], s.type, s.flags, s.address, dataAt[i],
                          static_cast<uint32_t>(s.bytes.size()));
        }
        sectionHeader(out, shstrtabName, 3, 0, 0, namesAt, static_cast<uint32_t>(names.size()));
        return out;
    }

    static void put16(std::string& out, uint16_t v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>(v >> 8);
    }
    static void put32(std::string& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    }
    static void sectionHeader(std::string& out, uint32_t name, uint32_t type, uint32_t flags,
                              uint32_t address, uint32_t offset, uint32_t size) {
        put32(out, name);
        put32(out, type);
        put32(out, flags);
        put32(out, address);
        put32(out, offset);
        put32(out, size);
        put32(out, 0);
        put32(out, 0);
        put32(out, 1);
        put32(out, 0);
    }
};

// The layout avr-gcc gives a program with initialised data, EEPROM
// variables, fuses, lock bits and a signature: .data's bytes load right
// after .text although it runs at its RAM address.
inline TestElf avrGccLayout() {
    TestElf elf;
    elf.sections = {
        {".text", 0, std::string("\x0C\x94\x34\x00\x11\x24", 6), 0u, 1, 6},
        {".data", 0x800100, std::string("\xAA\xBB", 2), 6u, 1, 3},
        {".bss", 0x800102, std::string(4, '\0'), std::nullopt, 8, 3},
        {".eeprom", 0x810000, std::string("Hi\0", 3), 0x810000u, 1, 3},
        {".fuse", 0x820000, std::string("\xE2\xD9\xFD", 3), 0x820000u, 1, 3},
        {".lock", 0x830000, std::string("\xFC", 1), 0x830000u, 1, 3},
        {".signature", 0x840000, std::string("\x14\x95\x1E", 3), 0x840000u, 1, 2},
        {".comment", 0, std::string("GCC: 5.4.0", 10), std::nullopt, 1, 0x30},
    };
    return elf;
}

}  // namespace zembo::test
