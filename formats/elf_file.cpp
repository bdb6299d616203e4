#include "formats/elf_file.h"

#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/processors.h"
#include "core/safe_file.h"
#include "formats/codecs.h"

namespace zembo::formats {

namespace {

// A program with debug information runs to a few megabytes; anything far
// beyond that is no avr-gcc output and is not worth holding in memory.
constexpr std::size_t kMaxElfSize = 64u << 20;
constexpr uint32_t kWindow = 0x10000;

bool libelfReady() {
    static const bool ready = elf_version(EV_CURRENT) != EV_NONE;
    return ready;
}

struct ElfCloser {
    void operator()(Elf* e) const { elf_end(e); }
};
using ElfHandle = std::unique_ptr<Elf, ElfCloser>;

std::string hexAddress(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", address);
    return text;
}

std::string damaged(Language language) {
    const char* why = elf_errmsg(-1);
    const std::string reason = why ? std::string(": ") + why : std::string();
    return say(language, Msg::ElfDamaged, {reason});
}

std::string cutShort(Language language, const std::string& what) {
    return say(language, Msg::ElfCutShort, {what});
}

// Where a section's bytes load: the program header that holds its bytes in
// the file gives the load address (so .data's initial values land after
// .text, not at its RAM address); a section no header holds loads at its
// own address.
uint32_t loadAddress(const Elf32_Shdr& shdr, const Elf32_Phdr* phdrs, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const Elf32_Phdr& p = phdrs[i];
        if (p.p_type != PT_LOAD || p.p_filesz == 0) {
            continue;
        }
        const uint64_t from = p.p_offset;
        const uint64_t to = from + p.p_filesz;
        if (shdr.sh_offset >= from && shdr.sh_offset < to) {
            return p.p_paddr + (shdr.sh_offset - p.p_offset);
        }
    }
    return shdr.sh_addr;
}

struct Reader {
    MemoryImage& image;
    Language language;
    ElfContents out;

    static std::string range(uint32_t first, uint64_t end) {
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
        const uint64_t end = static_cast<uint64_t>(address) + size;
        if (std::string error = overlap(name, address, end); !error.empty()) {
            return error;
        }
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
        const uint32_t base = address & ~(kWindow - 1);
        const uint32_t offset = address - base;
        if (end > static_cast<uint64_t>(base) + kWindow) {
            return outside(name, address, size);
        }
        switch (base) {
            case kElfEeprom:
                if (out.eeprom.size() < offset + size) {
                    out.eeprom.resize(offset + size, 0xFF);
                }
                std::memcpy(out.eeprom.data() + offset, data, size);
                out.sections.push_back({name, address, size, ElfMemory::Eeprom});
                return {};
            case kElfFuse:
                if (offset + size > out.fuses.size()) {
                    return say(language, Msg::ElfSectionTooManyFuses, {name});
                }
                for (uint32_t i = 0; i < size; ++i) {
                    out.fuses[offset + i] = data[i];
                }
                out.sections.push_back({name, address, size, ElfMemory::Fuse});
                return {};
            case kElfLock:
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
                out.signature = std::array<uint8_t, 3>{data[2], data[1], data[0]};
                out.sections.push_back({name, address, size, ElfMemory::Signature});
                return {};
            default:
                // RAM has no content of its own to load, and nothing of the
                // chip lies above the signature.
                return outside(name, address, size);
        }
    }

    std::string run(std::string& bytes) {
        if (std::string error = checkIdent(bytes); !error.empty()) {
            return error;
        }
        if (!libelfReady()) {
            return damaged(language);
        }
        ElfHandle elf(elf_memory(bytes.data(), bytes.size()));
        if (!elf || elf_kind(elf.get()) != ELF_K_ELF) {
            return damaged(language);
        }
        const Elf32_Ehdr* ehdr = elf32_getehdr(elf.get());
        if (!ehdr) {
            return damaged(language);
        }
        if (std::string error = checkHeader(*ehdr, bytes.size()); !error.empty()) {
            return error;
        }
        out.flags = ehdr->e_flags;
        if (std::string error = loadSections(elf.get(), bytes); !error.empty()) {
            return error;
        }
        out.loaded = true;
        return {};
    }

    // The identification bytes: an ELF file of the AVR's class and byte order.
    std::string checkIdent(const std::string& bytes) {
        const auto* ident = reinterpret_cast<const unsigned char*>(bytes.data());
        if (bytes.size() < EI_NIDENT || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
            return say(language, Msg::ElfNotElf);
        }
        if (ident[EI_CLASS] == ELFCLASS64) {
            return say(language, Msg::Elf64Bit);
        }
        if (ident[EI_CLASS] != ELFCLASS32 || ident[EI_DATA] != ELFDATA2LSB) {
            return say(language, Msg::ElfNotLittle32);
        }
        return {};
    }

    // The header: whole tables, the AVR, a linked program.
    std::string checkHeader(const Elf32_Ehdr& ehdr, std::size_t fileSize) {
        // libelf takes a table that runs past the end of a file in memory
        // for one with fewer entries.
        const uint64_t phEnd =
            ehdr.e_phoff + static_cast<uint64_t>(ehdr.e_phnum) * ehdr.e_phentsize;
        const uint64_t shEnd =
            ehdr.e_shoff + static_cast<uint64_t>(ehdr.e_shnum) * ehdr.e_shentsize;
        if (phEnd > fileSize) {
            return cutShort(language, say(language, Msg::ElfProgramHeaders));
        }
        if (shEnd > fileSize) {
            return cutShort(language, say(language, Msg::ElfSectionHeaders));
        }
        if (ehdr.e_machine != kEmAvrMachine) {
            const std::string machine = std::to_string(ehdr.e_machine);
            return say(language, Msg::ElfOtherMachine, {machine});
        }
        if (ehdr.e_type != ET_EXEC) {
            return say(language, Msg::ElfNotLinked);
        }
        return {};
    }

    // Every section with bytes to load, at its load address.
    std::string loadSections(Elf* elf, const std::string& bytes) {
        std::size_t phnum = 0;
        const Elf32_Phdr* phdrs = nullptr;
        if (elf_getphdrnum(elf, &phnum) != 0) {
            return damaged(language);
        }
        if (phnum > 0 && !(phdrs = elf32_getphdr(elf))) {
            return damaged(language);
        }
        std::size_t shstrndx = 0;
        if (elf_getshdrstrndx(elf, &shstrndx) != 0) {
            return damaged(language);
        }
        for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
            const Elf32_Shdr* shdr = elf32_getshdr(scn);
            if (!shdr) {
                return damaged(language);
            }
            if (!(shdr->sh_flags & SHF_ALLOC) || shdr->sh_type == SHT_NOBITS ||
                shdr->sh_size == 0) {
                continue;
            }
            const char* rawName = elf_strptr(elf, shstrndx, shdr->sh_name);
            const std::string name = rawName ? rawName : "?";
            if (static_cast<uint64_t>(shdr->sh_offset) + shdr->sh_size > bytes.size()) {
                return cutShort(language, say(language, Msg::ElfSection, {name}));
            }
            const uint32_t address = loadAddress(*shdr, phdrs, phnum);
            const auto* data = reinterpret_cast<const uint8_t*>(bytes.data()) + shdr->sh_offset;
            std::string error = take(name, address, shdr->sh_size, data);
            if (!error.empty()) {
                return error;
            }
        }
        return {};
    }
};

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

struct Section {
    const char* name;
    uint32_t address;
    const std::vector<uint8_t>* bytes;
    Elf32_Word flags;
    Elf32_Word segmentFlags;
    Elf32_Word align;
};

// The sections a file gets (those with bytes, in their order) and the
// string table of their names.
struct SectionLayout {
    std::vector<const Section*> used;
    std::string names = std::string(1, '\0');
    std::vector<std::size_t> nameAt;
    std::size_t shstrtabName = 0;
};

template <std::size_t N>
SectionLayout layOut(const Section (&all)[N]) {
    SectionLayout layout;
    for (const Section& s : all) {
        if (!s.bytes->empty()) {
            layout.used.push_back(&s);
            layout.nameAt.push_back(layout.names.size());
            layout.names += s.name;
            layout.names += '\0';
        }
    }
    layout.shstrtabName = layout.names.size();
    layout.names += ".shstrtab";
    layout.names += '\0';
    return layout;
}

bool libelfFailed(std::string& error) {
    const char* why = elf_errmsg(-1);
    error = why ? why : "libelf";
    return false;
}

void fillHeader(Elf32_Ehdr& ehdr, Elf32_Word flags) {
    ehdr.e_ident[EI_CLASS] = ELFCLASS32;
    ehdr.e_ident[EI_DATA] = ELFDATA2LSB;
    ehdr.e_ident[EI_VERSION] = EV_CURRENT;
    ehdr.e_ident[EI_OSABI] = ELFOSABI_NONE;
    ehdr.e_type = ET_EXEC;
    ehdr.e_machine = kEmAvrMachine;
    ehdr.e_version = EV_CURRENT;
    ehdr.e_entry = 0;
    ehdr.e_flags = flags;
}

void fillData(Elf_Data& data, void* bytes, std::size_t size, Elf32_Word align) {
    data.d_buf = bytes;
    data.d_size = size;
    data.d_type = ELF_T_BYTE;
    data.d_align = align;
    data.d_version = EV_CURRENT;
}

// One new section per used one, then the names' string table; the header
// learns which section that is.
bool addSections(Elf* elf, Elf32_Ehdr& ehdr, SectionLayout& layout, std::vector<Elf_Scn*>& scns) {
    for (std::size_t i = 0; i < layout.used.size(); ++i) {
        const Section& s = *layout.used[i];
        Elf_Scn* scn = elf_newscn(elf);
        Elf_Data* data = scn ? elf_newdata(scn) : nullptr;
        Elf32_Shdr* shdr = scn ? elf32_getshdr(scn) : nullptr;
        if (!data || !shdr) {
            return false;
        }
        fillData(*data, const_cast<uint8_t*>(s.bytes->data()), s.bytes->size(), s.align);
        shdr->sh_name = static_cast<Elf32_Word>(layout.nameAt[i]);
        shdr->sh_type = SHT_PROGBITS;
        shdr->sh_flags = s.flags;
        shdr->sh_addr = s.address;
        shdr->sh_addralign = s.align;
        scns.push_back(scn);
    }
    Elf_Scn* strscn = elf_newscn(elf);
    Elf_Data* strdata = strscn ? elf_newdata(strscn) : nullptr;
    Elf32_Shdr* strshdr = strscn ? elf32_getshdr(strscn) : nullptr;
    if (!strdata || !strshdr) {
        return false;
    }
    fillData(*strdata, layout.names.data(), layout.names.size(), 1);
    strshdr->sh_name = static_cast<Elf32_Word>(layout.shstrtabName);
    strshdr->sh_type = SHT_STRTAB;
    strshdr->sh_addralign = 1;
    ehdr.e_shstrndx = static_cast<Elf32_Half>(elf_ndxscn(strscn));
    return true;
}

// One loadable segment per section, over the bytes where the layout put them.
void pointProgramHeaders(Elf32_Phdr* phdrs, const SectionLayout& layout,
                         const std::vector<Elf_Scn*>& scns) {
    for (std::size_t i = 0; i < layout.used.size(); ++i) {
        const Section& s = *layout.used[i];
        const Elf32_Shdr* shdr = elf32_getshdr(scns[i]);
        Elf32_Phdr& p = phdrs[i];
        p.p_type = PT_LOAD;
        p.p_offset = shdr->sh_offset;
        p.p_vaddr = s.address;
        p.p_paddr = s.address;
        p.p_filesz = static_cast<Elf32_Word>(s.bytes->size());
        p.p_memsz = p.p_filesz;
        p.p_flags = s.segmentFlags;
        p.p_align = s.align;
    }
}

bool writeElf(FILE* file, Elf32_Word flags, SectionLayout& layout, std::string& error) {
    ElfHandle elf(elf_begin(fileno(file), ELF_C_WRITE, nullptr));
    if (!elf) {
        return libelfFailed(error);
    }
    Elf32_Ehdr* ehdr = elf32_newehdr(elf.get());
    if (!ehdr) {
        return libelfFailed(error);
    }
    fillHeader(*ehdr, flags);
    Elf32_Phdr* phdrs = elf32_newphdr(elf.get(), layout.used.size());
    if (!phdrs && !layout.used.empty()) {
        return libelfFailed(error);
    }
    std::vector<Elf_Scn*> scns;
    if (!addSections(elf.get(), *ehdr, layout, scns)) {
        return libelfFailed(error);
    }
    // Lay the file out first; the program headers point at where the
    // sections' bytes ended up.
    if (elf_update(elf.get(), ELF_C_NULL) < 0) {
        return libelfFailed(error);
    }
    pointProgramHeaders(phdrs, layout, scns);
    elf_flagphdr(elf.get(), ELF_C_SET, ELF_F_DIRTY);
    if (elf_update(elf.get(), ELF_C_WRITE) < 0) {
        return libelfFailed(error);
    }
    return true;
}

bool readBack(FILE* file, std::string& bytes, std::string& error) {
    bytes.clear();
    std::rewind(file);
    char buf[1 << 16];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) {
        bytes.append(buf, n);
    }
    if (std::ferror(file)) {
        error = "read back";
        return false;
    }
    return true;
}

}  // namespace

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
    if (!elf.loaded || !elf.signature) {
        return std::nullopt;
    }
    return processorOfSignature(*elf.signature);
}

void takeOverElf(Job& job) {
    const ElfContents& elf = job.elf;
    if (!elf.loaded) {
        return;
    }
    if (const auto processor = elfProcessor(elf)) {
        job.processor = *processor;
    }
    int32_t* const fuses[] = {&job.fuseLow, &job.fuseHigh, &job.fuseExtended};
    for (std::size_t i = 0; i < elf.fuses.size(); ++i) {
        if (elf.fuses[i]) {
            *fuses[i] = *elf.fuses[i];
        }
    }
}

uint32_t avrArchitecture(int32_t processor) {
    for (const Arch& a : kArchitectures) {
        if (a.code == processor) {
            return a.arch;
        }
    }
    return 0;
}

bool elfFileBytes(const ElfImage& image, std::string& bytes, std::string& error) {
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
    const Section all[] = {
        {".text", 0, &image.flash, SHF_ALLOC | SHF_EXECINSTR, PF_R | PF_X, 2},
        {".eeprom", kElfEeprom, &image.eeprom, SHF_ALLOC | SHF_WRITE, PF_R | PF_W, 1},
        {".fuse", kElfFuse, &fuses, SHF_ALLOC | SHF_WRITE, PF_R | PF_W, 1},
        {".lock", kElfLock, &lock, SHF_ALLOC | SHF_WRITE, PF_R | PF_W, 1},
        {".signature", kElfSignature, &signature, SHF_ALLOC, PF_R, 1},
    };
    SectionLayout layout = layOut(all);

    if (!libelfReady()) {
        error = elf_errmsg(-1);
        return false;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> tmp(std::tmpfile(), &std::fclose);
    if (!tmp) {
        error = std::strerror(errno);
        return false;
    }
    return writeElf(tmp.get(), image.flags, layout, error) && readBack(tmp.get(), bytes, error);
}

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
            return "EEPROM";
        case ElfMemory::Fuse:
            return say(language, Msg::ElfFuses);
        case ElfMemory::Lock:
            return say(language, Msg::ElfLockBits);
        case ElfMemory::Signature:
            return say(language, Msg::ElfSignature);
    }
    return {};
}

}  // namespace zembo::formats
