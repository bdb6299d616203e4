/*
 * Reads a linked AVR ELF32 program into a MemoryImage plus side data (EEPROM, fuses, lock byte,
 * signature), and writes such a program back as ELF32. Reading takes the whole stream into a
 * string and checks the identification and the header. It then walks the section table, placing
 * each allocated section with file bytes at the load address of the PT_LOAD segment holding it.
 * Each section is routed by its 64 KiB window to flash, EEPROM, fuses, lock or signature. Writing
 * lays out one segment and one section per non-empty part and emits everything in file order.
 */
#include "formats/elf_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/processors.h"
#include "core/safe_file.h"
#include "formats/codecs.h"

namespace zembo::formats {

namespace {

// A program with debug information runs to a few megabytes; anything far
// beyond that is no avr-gcc output and is not worth holding in memory.
constexpr std::size_t kMaxElfSize = 64u << 20;
// Each memory above kElfRam occupies one window of this size. A section must lie inside a single
// window, found by masking its address.
constexpr uint32_t kWindow = 0x10000;

// ELF32's numbers, as far as avr-gcc's files use them.
constexpr std::size_t kFileHeaderSize = 52;
constexpr std::size_t kSegmentHeaderSize = 32;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr uint8_t kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr std::size_t kIdentSize = 16;
constexpr std::size_t kIdentClass = 4;
constexpr std::size_t kIdentData = 5;
constexpr uint8_t kClass32 = 1;
constexpr uint8_t kClass64 = 2;
constexpr uint8_t kDataLittleEndian = 1;
constexpr uint8_t kCurrentVersion = 1;
constexpr uint16_t kTypeExecutable = 2;
constexpr uint32_t kSegmentLoad = 1;
constexpr uint32_t kSectionProgbits = 1;
constexpr uint32_t kSectionStrtab = 3;
constexpr uint32_t kSectionNobits = 8;
constexpr uint32_t kSectionWrite = 1;
constexpr uint32_t kSectionAlloc = 2;
constexpr uint32_t kSectionExecinstr = 4;
// p_flags bits (execute, write, read), combined per section when writing.
constexpr uint32_t kSegmentX = 1;
constexpr uint32_t kSegmentW = 2;
constexpr uint32_t kSegmentR = 4;

// avr-gcc links a few dozen sections and a handful of segments; the caps
// keep a damaged file's counts from costing minutes in the quadratic
// look-ups below.
constexpr uint16_t kMaxSections = 4096;
constexpr uint16_t kMaxSegments = 256;

// Nothing here bounds at: callers must know that at+1, or at+3 for le32, lies inside bytes.
uint16_t le16(const std::string& bytes, std::size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
}

uint32_t le32(const std::string& bytes, std::size_t at) {
    return static_cast<uint32_t>(le16(bytes, at)) | static_cast<uint32_t>(le16(bytes, at + 2))
                                                        << 16;
}

// Whether `size` bytes from `offset` lie inside a file of `fileSize`
// bytes, without the sum wrapping.
bool inside(uint64_t offset, uint64_t size, std::size_t fileSize) {
    // Written as a subtraction so that offset plus size cannot wrap. Offset 0xFFFFFFF0 with size
    // 0x20 in a 100-byte file fails the first test.
    return offset <= fileSize && size <= fileSize - offset;
}

struct FileHeader {
    uint16_t type = 0;
    uint16_t machine = 0;
    uint32_t flags = 0;
    uint32_t segmentsAt = 0;  // e_phoff
    uint32_t sectionsAt = 0;  // e_shoff
    uint16_t segmentSize = 0;
    uint16_t segmentCount = 0;
    uint16_t sectionSize = 0;
    uint16_t sectionCount = 0;
    uint16_t namesIndex = 0;  // e_shstrndx

    // The caller has checked that the file holds the whole header.
    static FileHeader at(const std::string& bytes) {
        // The offsets are ELF32's e_type, e_machine, e_phoff, e_shoff, e_flags, e_phentsize,
        // e_phnum, e_shentsize, e_shnum and e_shstrndx. e_version, e_entry and e_ehsize are not
        // read.
        FileHeader h;
        h.type = le16(bytes, 16);
        h.machine = le16(bytes, 18);
        h.segmentsAt = le32(bytes, 28);
        h.sectionsAt = le32(bytes, 32);
        h.flags = le32(bytes, 36);
        h.segmentSize = le16(bytes, 42);
        h.segmentCount = le16(bytes, 44);
        h.sectionSize = le16(bytes, 46);
        h.sectionCount = le16(bytes, 48);
        h.namesIndex = le16(bytes, 50);
        return h;
    }
};

struct SegmentHeader {
    uint32_t type = 0;
    uint32_t offset = 0;
    uint32_t loadAddress = 0;  // p_paddr
    uint32_t fileSize = 0;

    static SegmentHeader at(const std::string& bytes, std::size_t at) {
        // Reads p_type at 0, p_offset at 4, p_paddr at 12 and p_filesz at 16. p_vaddr at 8 is
        // skipped, because the physical address is where the bytes load.
        return {le32(bytes, at), le32(bytes, at + 4), le32(bytes, at + 12), le32(bytes, at + 16)};
    }
};

struct SectionHeader {
    uint32_t name = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    uint32_t address = 0;
    uint32_t offset = 0;
    uint32_t size = 0;

    static SectionHeader at(const std::string& bytes, std::size_t at) {
        // The first six fields of Elf32_Shdr, in order: sh_name, sh_type, sh_flags, sh_addr,
        // sh_offset and sh_size.
        return {le32(bytes, at),      le32(bytes, at + 4),  le32(bytes, at + 8),
                le32(bytes, at + 12), le32(bytes, at + 16), le32(bytes, at + 20)};
    }
};

std::string hexAddress(uint32_t address) {
    char text[16];
    // At least six hex digits, e.g. 0x000100.
    std::snprintf(text, sizeof text, "0x%06X", address);
    return text;
}

// The header field that gives the damage away, by ELF's own name for it.
std::string damaged(Language language, const char* field, uint32_t value) {
    return say(language, Msg::ElfDamaged,
               {std::string(": ") + field + " " + std::to_string(value)});
}

std::string cutShort(Language language, const std::string& what) {
    return say(language, Msg::ElfCutShort, {what});
}

// Where a section's bytes load: the program header that holds its bytes in
// the file gives the load address (so .data's initial values land after
// .text, not at its RAM address); a section no header holds loads at its
// own address.
uint32_t loadAddress(const SectionHeader& section, const std::vector<SegmentHeader>& segments) {
    // Example: for a PT_LOAD at file offset 0x100 with p_paddr 0x200, a section at file offset
    // 0x180 loads at 0x280. Segments that are not PT_LOAD, or have no file bytes, never match.
    for (const SegmentHeader& p : segments) {
        if (p.type != kSegmentLoad || p.fileSize == 0) {
            continue;
        }
        const uint64_t from = p.offset;
        // Summed in 64 bits, so a segment reaching the top of the 32-bit range cannot wrap.
        const uint64_t to = from + p.fileSize;
        if (section.offset >= from && section.offset < to) {
            return p.loadAddress + (section.offset - p.offset);
        }
    }
    return section.address;
}

// Holds the target image, the message language and the side data collected during one read. run is
// the entry point, and it calls checkIdent, checkHeader and loadSections in turn. Flash bytes go
// straight into image, everything else into out.
struct Reader {
    MemoryImage& image;
    Language language;
    ElfContents out;

    static std::string range(uint32_t first, uint64_t end) {
        // The end is exclusive, shown inclusive: range(0x100, 0x104) reads 0x000100..0x000103.
        // Callers pass only non-empty spans, so end - 1 does not underflow below first.
        return hexAddress(first) + ".." + hexAddress(static_cast<uint32_t>(end - 1));
    }

    std::string outside(const std::string& name, uint32_t address, uint32_t size) {
        return say(language, Msg::ElfSectionOutside,
                   {name, range(address, static_cast<uint64_t>(address) + size)});
    }

    // Two sections loading into the same bytes leave one of them half
    // overwritten, whichever the file happens to list last: such a file is
    // no program anybody could have meant.
    std::string overlap(const std::string& name, uint32_t address, uint64_t end) const {
        // Linear in the sections taken so far, so loading is quadratic in the section count, which
        // kMaxSections caps. The spans are half-open, so 0..0xFF and 0x100..0x1FF only touch and
        // are not refused.
        for (const ElfSection& earlier : out.sections) {
            const uint64_t earlierEnd = static_cast<uint64_t>(earlier.address) + earlier.size;
            if (address < earlierEnd && earlier.address < end) {
                const uint32_t first = std::max(address, earlier.address);
                return say(language, Msg::ElfSectionsOverlap,
                           {earlier.name, name, range(first, std::min(end, earlierEnd))});
            }
        }
        return {};
    }

    // One loadable section with its bytes at `data`.
    std::string take(const std::string& name, uint32_t address, uint32_t size,
                     const uint8_t* data) {
        // Widened so that an address near 0xFFFFFFFF plus its size cannot wrap.
        const uint64_t end = static_cast<uint64_t>(address) + size;
        if (std::string error = overlap(name, address, end); !error.empty()) {
            return error;
        }
        // Flash is everything below kElfRam and is written into the image as it comes. A section
        // straddling kElfRam is refused, not split.
        if (address < kElfRam) {
            if (end > kElfRam) {
                return outside(name, address, size);
            }
            for (uint32_t i = 0; i < size; ++i) {
                image.writeByte(static_cast<int32_t>(address + i), data[i]);
            }
            out.sections.push_back({name, address, size, ElfMemory::Flash});
            return {};
        }
        // Example: address 0x123456 gives base 0x120000 and offset 0x3456, and the section must
        // end by 0x130000.
        const uint32_t base = address & ~(kWindow - 1);
        const uint32_t offset = address - base;
        if (end > static_cast<uint64_t>(base) + kWindow) {
            return outside(name, address, size);
        }
        switch (base) {
            case kElfEeprom:
                // EEPROM grows to cover the highest byte seen, with gaps as 0xFF. A 4-byte section
                // at offset 0 and another at offset 0x10 leave 0xFF in bytes 4..0xF.
                if (out.eeprom.size() < offset + size) {
                    out.eeprom.resize(offset + size, 0xFF);
                }
                std::memcpy(out.eeprom.data() + offset, data, size);
                out.sections.push_back({name, address, size, ElfMemory::Eeprom});
                return {};
            case kElfFuse:
                // The fuse bytes have a fixed count. A section reaching past it is refused, and
                // only the bytes a section covers are set.
                if (offset + size > out.fuses.size()) {
                    return say(language, Msg::ElfSectionTooManyFuses, {name});
                }
                for (uint32_t i = 0; i < size; ++i) {
                    out.fuses[offset + i] = data[i];
                }
                out.sections.push_back({name, address, size, ElfMemory::Fuse});
                return {};
            case kElfLock:
                // The lock window must hold exactly one byte, at its start.
                if (offset != 0 || size != 1) {
                    return say(language, Msg::ElfSectionNotOneLockByte, {name});
                }
                out.lock = data[0];
                out.sections.push_back({name, address, size, ElfMemory::Lock});
                return {};
            case kElfSignature:
                if (offset != 0 || size != 3) {
                    return say(language, Msg::ElfSectionNotThreeSignatureBytes, {name});
                }
                // Stored in reverse of the file order: file bytes A, B, C become {C, B, A}.
                // elfFileBytes reverses them back when writing.
                out.signature = std::array<uint8_t, 3>{data[2], data[1], data[0]};
                out.sections.push_back({name, address, size, ElfMemory::Signature});
                return {};
            default:
                // RAM has no content of its own to load, and nothing of the
                // chip lies above the signature.
                return outside(name, address, size);
        }
    }

    std::string run(const std::string& bytes) {
        // The identification is checked before the 52-byte header is read, and the header's table
        // bounds before any table entry is read.
        if (std::string error = checkIdent(bytes); !error.empty()) {
            return error;
        }
        if (bytes.size() < kFileHeaderSize) {
            return say(language, Msg::ElfDamaged, {std::string()});
        }
        const FileHeader header = FileHeader::at(bytes);
        if (std::string error = checkHeader(header, bytes.size()); !error.empty()) {
            return error;
        }
        // readElf takes out over only when run returns empty, so a failure after this point leaves
        // nothing of out behind.
        out.flags = header.flags;
        if (std::string error = loadSections(header, bytes); !error.empty()) {
            return error;
        }
        // elfProcessor and takeOverElf act only when this is set.
        out.loaded = true;
        return {};
    }

    // The identification bytes: an ELF file of the AVR's class and byte order.
    std::string checkIdent(const std::string& bytes) {
        if (bytes.size() < kIdentSize || std::memcmp(bytes.data(), kElfMagic, 4) != 0) {
            return say(language, Msg::ElfNotElf);
        }
        const auto cls = static_cast<uint8_t>(bytes[kIdentClass]);
        if (cls == kClass64) {
            return say(language, Msg::Elf64Bit);
        }
        if (cls != kClass32 || static_cast<uint8_t>(bytes[kIdentData]) != kDataLittleEndian) {
            return say(language, Msg::ElfNotLittle32);
        }
        return {};
    }

    // The header: whole tables, the AVR, a linked program, tables whose
    // entries are ELF32's and not too many of them.
    std::string checkHeader(const FileHeader& h, std::size_t fileSize) {
        // The product is taken in 64 bits, so even 0xFFFF entries of 0xFFFF bytes cannot wrap.
        if (!inside(h.segmentsAt, static_cast<uint64_t>(h.segmentCount) * h.segmentSize,
                    fileSize)) {
            return cutShort(language, say(language, Msg::ElfProgramHeaders));
        }
        if (!inside(h.sectionsAt, static_cast<uint64_t>(h.sectionCount) * h.sectionSize,
                    fileSize)) {
            return cutShort(language, say(language, Msg::ElfSectionHeaders));
        }
        if (h.machine != kEmAvrMachine) {
            const std::string machine = std::to_string(h.machine);
            return say(language, Msg::ElfOtherMachine, {machine});
        }
        if (h.type != kTypeExecutable) {
            return say(language, Msg::ElfNotLinked);
        }
        // Later reads step by the fixed 32 and 40 bytes. Requiring the declared entry sizes to
        // match whenever there are entries makes the bounds checked above cover those reads.
        if (h.segmentCount > 0 && h.segmentSize != kSegmentHeaderSize) {
            return damaged(language, "e_phentsize", h.segmentSize);
        }
        if (h.sectionCount > 0 && h.sectionSize != kSectionHeaderSize) {
            return damaged(language, "e_shentsize", h.sectionSize);
        }
        // The caps bound the quadratic look-ups in loadAddress and overlap.
        if (h.segmentCount > kMaxSegments) {
            return damaged(language, "e_phnum", h.segmentCount);
        }
        if (h.sectionCount > kMaxSections) {
            return damaged(language, "e_shnum", h.sectionCount);
        }
        return {};
    }

    // The loadable segments, each one's bytes inside the file.
    std::string readSegments(const FileHeader& h, const std::string& bytes,
                             std::vector<SegmentHeader>& segments) {
        // Segments that are not PT_LOAD are kept without a check on their bytes, because
        // loadAddress uses only PT_LOAD ones.
        for (std::size_t i = 0; i < h.segmentCount; ++i) {
            const SegmentHeader p = SegmentHeader::at(bytes, h.segmentsAt + i * kSegmentHeaderSize);
            if (p.type == kSegmentLoad && !inside(p.offset, p.fileSize, bytes.size())) {
                return cutShort(language, "PT_LOAD " + std::to_string(i));
            }
            segments.push_back(p);
        }
        return {};
    }

    // The section names' string table: a string table inside the file.
    std::string findNames(const FileHeader& h, const std::string& bytes, SectionHeader& names) {
        // Index 0 is the empty entry, and an index at or past the count would lie outside the
        // checked table.
        if (h.namesIndex == 0 || h.namesIndex >= h.sectionCount) {
            return damaged(language, "e_shstrndx", h.namesIndex);
        }
        names = SectionHeader::at(bytes, h.sectionsAt + h.namesIndex * kSectionHeaderSize);
        if (names.type != kSectionStrtab) {
            return damaged(language, "e_shstrndx", h.namesIndex);
        }
        if (!inside(names.offset, names.size, bytes.size())) {
            return cutShort(language,
                            say(language, Msg::ElfSection, {std::to_string(h.namesIndex)}));
        }
        return {};
    }

    // A section's name: a string that ends inside the table.
    static bool nameOf(const SectionHeader& section, const SectionHeader& names,
                       const std::string& bytes, std::string& name) {
        // section.name is an offset into the string table. The NUL search is limited to the table,
        // so a name with no terminator inside it counts as damaged.
        if (section.name >= names.size) {
            return false;
        }
        const char* first = bytes.data() + names.offset + section.name;
        const void* end = std::memchr(first, '\0', names.size - section.name);
        if (!end) {
            return false;
        }
        name.assign(first, static_cast<const char*>(end));
        return true;
    }

    // Every section with bytes to load, at its load address.
    std::string loadSections(const FileHeader& h, const std::string& bytes) {
        // Segments are read even when there are no sections, so that their bound errors still
        // show.
        std::vector<SegmentHeader> segments;
        if (std::string error = readSegments(h, bytes, segments); !error.empty()) {
            return error;
        }
        if (h.sectionCount == 0) {
            return {};
        }
        SectionHeader names;
        if (std::string error = findNames(h, bytes, names); !error.empty()) {
            return error;
        }
        // Section 0 is ELF's empty entry.
        for (std::size_t i = 1; i < h.sectionCount; ++i) {
            // Only allocated sections with file bytes are loaded. NOBITS sections such as .bss,
            // non-allocated ones such as debug or symbol tables, and empty ones are skipped before
            // their names are looked up.
            const SectionHeader section =
                SectionHeader::at(bytes, h.sectionsAt + i * kSectionHeaderSize);
            if (!(section.flags & kSectionAlloc) || section.type == kSectionNobits ||
                section.size == 0) {
                continue;
            }
            std::string name;
            if (!nameOf(section, names, bytes, name)) {
                return damaged(language, "sh_name", section.name);
            }
            if (!inside(section.offset, section.size, bytes.size())) {
                return cutShort(language, say(language, Msg::ElfSection, {name}));
            }
            const uint32_t address = loadAddress(section, segments);
            const auto* data = reinterpret_cast<const uint8_t*>(bytes.data()) + section.offset;
            if (std::string error = take(name, address, section.size, data); !error.empty()) {
                return error;
            }
        }
        return {};
    }
};

// Reads to the end in 64 KiB chunks. It gives false on a read failure, or once the total would
// pass kMaxElfSize by even one byte.
bool readAll(ByteSource& in, std::string& bytes) {
    char buf[1 << 16];
    for (;;) {
        const std::size_t n = in.read(buf, sizeof buf);
        if (n == 0) {
            return !in.failed();
        }
        if (bytes.size() + n > kMaxElfSize) {
            return false;
        }
        bytes.append(buf, n);
    }
}

struct Arch {
    int32_t code;
    uint32_t arch;
};

// avr-gcc's architecture for each AVR of the catalogue.
constexpr Arch kArchitectures[] = {
    {kAT90S1200, 1},   {kAT90S2313, 2}, {kAT90S2323, 2},   {kAT90S4414, 2},  {kAT90S8515, 2},
    {kAT90S4433, 2},   {kAT90S8535, 2}, {kATmega8, 4},     {kATmega16, 5},   {kATmega8515, 4},
    {kATmega32, 5},    {kATmega64, 5},  {kATmega128, 51},  {kATmega103, 31}, {kATmega161, 5},
    {kATmega323, 5},   {kAT90PWM3, 4},  {kAT90PWM316, 5},  {kATmega164, 5},  {kATmega324, 5},
    {kAT90CAN128, 51}, {kATmega328, 5}, {kATtiny2313, 25}, {kATtiny13, 25},  {kATtiny45, 25},
    {kATtiny25, 25},   {kATtiny44, 25}, {kATtiny24, 25},
};

// One part to write: its name, load address, bytes, sh_flags, p_flags and alignment. bytes is a
// pointer, so the vector must outlive the layout and fileBytes.
struct Section {
    const char* name;
    uint32_t address;
    const std::vector<uint8_t>* bytes;
    uint32_t flags;
    uint32_t segmentFlags;
    uint32_t align;
};

// Where everything goes in the file: the header, one program header per
// section, the sections' bytes each at its alignment, the names' string
// table, then the section headers at a 4-byte boundary: the layout the
// backups have always had.
struct SectionLayout {
    // Only parts with bytes get a segment and a section; empty ones are left out entirely.
    std::vector<const Section*> used;  // those with bytes, in their order
    // Starts with a NUL so that offset 0 is the empty name that the null section header's sh_name
    // points at.
    std::string names = std::string(1, '\0');
    // The offset of each used part's name in names, parallel to used.
    std::vector<uint32_t> nameAt;
    uint32_t shstrtabName = 0;
    // The file offset of each used part's bytes, parallel to used.
    std::vector<uint64_t> dataAt;
    uint64_t namesAt = 0;
    uint64_t sectionsAt = 0;
    uint64_t end = 0;
};

uint64_t alignUp(uint64_t offset, uint32_t align) {
    // Rounds up to a multiple: alignUp(117, 2) = 118, and alignUp(118, 2) stays 118. align must
    // not be 0.
    return (offset + align - 1) / align * align;
}

template <std::size_t N>
SectionLayout layOut(const Section (&all)[N]) {
    SectionLayout layout;
    for (const Section& s : all) {
        if (!s.bytes->empty()) {
            layout.used.push_back(&s);
            layout.nameAt.push_back(static_cast<uint32_t>(layout.names.size()));
            layout.names += s.name;
            layout.names += '\0';
        }
    }
    layout.shstrtabName = static_cast<uint32_t>(layout.names.size());
    layout.names += ".shstrtab";
    layout.names += '\0';

    // Example: .text (align 2, 100 bytes) and .eeprom (align 1, 10 bytes) start at 116 and 216,
    // and names at 226. names holds 25 bytes, so the section headers start at alignUp(251, 4) =
    // 252 and the file ends at 252 + 4 * 40 = 412.
    uint64_t offset = kFileHeaderSize + kSegmentHeaderSize * layout.used.size();
    for (const Section* s : layout.used) {
        offset = alignUp(offset, s->align);
        layout.dataAt.push_back(offset);
        offset += s->bytes->size();
    }
    layout.namesAt = offset;
    layout.sectionsAt = alignUp(offset + layout.names.size(), 4);
    // The section headers are the null entry, one per used part, and .shstrtab.
    layout.end = layout.sectionsAt + kSectionHeaderSize * (layout.used.size() + 2);
    return layout;
}

void put16(std::string& out, uint64_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, uint64_t value) {
    put16(out, value & 0xFFFF);
    put16(out, (value >> 16) & 0xFFFF);
}

void putFileHeader(std::string& out, const SectionLayout& layout, uint32_t flags) {
    const std::size_t segments = layout.used.size();
    out.append(reinterpret_cast<const char*>(kElfMagic), 4);
    out += static_cast<char>(kClass32);
    out += static_cast<char>(kDataLittleEndian);
    out += static_cast<char>(kCurrentVersion);
    out.resize(kIdentSize, '\0');  // System V ABI, padding
    put16(out, kTypeExecutable);
    put16(out, kEmAvrMachine);
    put32(out, kCurrentVersion);
    put32(out, 0);  // entry: the reset vector
    // With no segments, e_phoff and e_phentsize are 0, the form of an absent program header table.
    put32(out, segments ? kFileHeaderSize : 0);
    put32(out, layout.sectionsAt);
    put32(out, flags);
    put16(out, kFileHeaderSize);
    put16(out, segments ? kSegmentHeaderSize : 0);
    put16(out, segments);
    put16(out, kSectionHeaderSize);
    put16(out, segments + 2);  // the empty entry and the names' table too
    // e_shstrndx: the names' table comes right after the used parts, counting the null entry at
    // index 0.
    put16(out, segments + 1);
}

void putSegmentHeaders(std::string& out, const SectionLayout& layout) {
    for (std::size_t i = 0; i < layout.used.size(); ++i) {
        const Section& s = *layout.used[i];
        put32(out, kSegmentLoad);
        // One segment per part with the same file offset as its section. On reading, loadAddress
        // therefore maps each section back to exactly this address.
        put32(out, layout.dataAt[i]);
        put32(out, s.address);  // p_vaddr
        put32(out, s.address);  // p_paddr
        // p_filesz and p_memsz are equal, so no segment has a zero-filled tail.
        put32(out, s.bytes->size());
        put32(out, s.bytes->size());
        put32(out, s.segmentFlags);
        put32(out, s.align);
    }
}

void putSectionHeader(std::string& out, uint32_t name, uint32_t type, uint32_t flags,
                      uint32_t address, uint64_t offset, uint64_t size, uint32_t align) {
    put32(out, name);
    put32(out, type);
    put32(out, flags);
    put32(out, address);
    put32(out, offset);
    put32(out, size);
    put32(out, 0);  // sh_link
    put32(out, 0);  // sh_info
    put32(out, align);
    put32(out, 0);  // sh_entsize
}

void putSectionHeaders(std::string& out, const SectionLayout& layout) {
    // The null section header: 40 zero bytes.
    out.append(kSectionHeaderSize, '\0');
    for (std::size_t i = 0; i < layout.used.size(); ++i) {
        const Section& s = *layout.used[i];
        putSectionHeader(out, layout.nameAt[i], kSectionProgbits, s.flags, s.address,
                         layout.dataAt[i], s.bytes->size(), s.align);
    }
    putSectionHeader(out, layout.shstrtabName, kSectionStrtab, 0, 0, layout.namesAt,
                     layout.names.size(), 1);
}

std::string fileBytes(const SectionLayout& layout, uint32_t flags) {
    std::string out;
    out.reserve(layout.end);
    putFileHeader(out, layout, flags);
    putSegmentHeaders(out, layout);
    for (std::size_t i = 0; i < layout.used.size(); ++i) {
        // Pads with zeros up to each part's alignment. dataAt only grows past what is already
        // written, so this resize never cuts.
        out.resize(layout.dataAt[i], '\0');
        out.append(layout.used[i]->bytes->begin(), layout.used[i]->bytes->end());
    }
    out += layout.names;
    // Pads after the names up to the 4-byte boundary chosen for the section headers.
    out.resize(layout.sectionsAt, '\0');
    putSectionHeaders(out, layout);
    return out;
}

}  // namespace

// The image is cleared first and again on any error, and elf is reset, so a failed read leaves
// neither a partial image nor stale ELF data.
std::string readElf(MemoryImage& image, ElfContents& elf, Language language, ByteSource& in) {
    image.clear();
    elf = {};
    std::string bytes;
    if (!readAll(in, bytes)) {
        return say(language, Msg::ElfUnreadable);
    }
    Reader reader{image, language, {}};
    std::string result = reader.run(bytes);
    if (!result.empty()) {
        image.clear();
        return resultText(std::move(result));
    }
    elf = std::move(reader.out);
    return {};
}

std::optional<int32_t> elfProcessor(const ElfContents& elf) {
    // Without a signature section no processor is named; with one, processorOfSignature decides.
    if (!elf.loaded || !elf.signature) {
        return std::nullopt;
    }
    return processorOfSignature(*elf.signature);
}

// Copies the processor and each fuse byte the file set into the job. Fuses the file left unset
// keep the job's values, and nothing changes when no ELF was loaded.
void takeOverElf(Job& job) {
    const ElfContents& elf = job.elf;
    if (!elf.loaded) {
        return;
    }
    if (const auto processor = elfProcessor(elf)) {
        job.processor = *processor;
    }
    // Fuse bytes 0, 1 and 2 go to low, high and extended.
    int32_t* const fuses[] = {&job.fuseLow, &job.fuseHigh, &job.fuseExtended};
    for (std::size_t i = 0; i < elf.fuses.size(); ++i) {
        if (elf.fuses[i]) {
            *fuses[i] = *elf.fuses[i];
        }
    }
}

// 0 for a processor without an entry in kArchitectures.
uint32_t avrArchitecture(int32_t processor) {
    for (const Arch& a : kArchitectures) {
        if (a.code == processor) {
            return a.arch;
        }
    }
    return 0;
}

bool elfFileBytes(const ElfImage& image, std::string& bytes, std::string& error) {
    // Copied into a local vector so that fuses, lock and signature all live here while layOut and
    // fileBytes read them through Section pointers.
    std::vector<uint8_t> fuses = image.fuses;
    std::vector<uint8_t> lock;
    std::vector<uint8_t> signature;
    if (image.lock) {
        lock.push_back(*image.lock);
    }
    if (image.signature) {
        // avr/signature.h's order: byte 2 first.
        signature = {(*image.signature)[2], (*image.signature)[1], (*image.signature)[0]};
    }
    // The parts are written in this fixed order. A part without bytes gets neither segment nor
    // section, so an image without a lock byte simply has no .lock.
    const Section all[] = {
        {".text", 0, &image.flash, kSectionAlloc | kSectionExecinstr, kSegmentR | kSegmentX, 2},
        {".eeprom", kElfEeprom, &image.eeprom, kSectionAlloc | kSectionWrite, kSegmentR | kSegmentW,
         1},
        {".fuse", kElfFuse, &fuses, kSectionAlloc | kSectionWrite, kSegmentR | kSegmentW, 1},
        {".lock", kElfLock, &lock, kSectionAlloc | kSectionWrite, kSegmentR | kSegmentW, 1},
        {".signature", kElfSignature, &signature, kSectionAlloc, kSegmentR, 1},
    };
    const SectionLayout layout = layOut(all);
    // ELF32's offsets are 32 bits wide.
    if (layout.end > std::numeric_limits<uint32_t>::max()) {
        error = "too large for ELF32";
        return false;
    }
    bytes = fileBytes(layout, image.flags);
    return true;
}

// The whole file is built in memory before anything is opened, so a layout too large for ELF32
// never creates a file. Failing to open gives kDiskNotReady; failing to write or commit gives the
// write error text.
std::string saveElfFile(Language language, const std::string& name, const ElfImage& image) {
    std::string bytes;
    std::string error;
    if (!elfFileBytes(image, bytes, error)) {
        return resultText("ELF: " + error);
    }
    SafeFileWriter out;
    if (!out.open(name)) {
        return kDiskNotReady;
    }
    if (!out.write(bytes) || !out.commit()) {
        return writeErrorText(language);
    }
    return {};
}

std::string memoryName(Language language, ElfMemory memory) {
    switch (memory) {
        case ElfMemory::Flash:
            return say(language, Msg::ElfFlash);
        case ElfMemory::Eeprom:
            // This text is the same in every language and is not looked up.
            return "EEPROM";
        case ElfMemory::Fuse:
            return say(language, Msg::ElfFuses);
        case ElfMemory::Lock:
            return say(language, Msg::ElfLockBits);
        case ElfMemory::Signature:
            return say(language, Msg::ElfSignature);
    }
    // Reached only for a value outside the enumerators.
    return {};
}

}  // namespace zembo::formats
