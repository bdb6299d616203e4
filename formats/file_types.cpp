/*
 * Holds one row per image file type, pairing each type's codes and names with its reader, its
 * refusal check and its writer, and answers lookups over those rows. Readers that fill only the
 * program memory are adapted to the common reader signature by programOnly. The three Motorola
 * writers are adapted by fixing the record kind passed to emitMotorola. A type is writable exactly
 * when its writer pointer is set, and that one test decides which rows appear in the saving list,
 * in the read-only list and in the highest code shown.
 */
#include "formats/file_types.h"

#include "formats/codecs.h"
#include "formats/elf_file.h"
#include "formats/rw_files.h"

namespace zembo::formats {

namespace {

// An image holds no data when its start mark lies past its end mark; every refuser below tests
// this first.
bool empty(const MemoryImage& image) {
    return image.startAddress > image.endAddress;
}

// The writers' refusals grew one by one and never shared a wording: the
// binary and Intel writers speak English only, the others both languages,
// and the 16-bit formats also refuse addresses above FFFF.
std::string refuseBinary(const MemoryImage& image, Language) {
    return empty(image) ? "No data in memory" : "";
}
std::string refuseIntel(const MemoryImage& image, Language) {
    return empty(image) ? "No data in memory buffer" : "";
}
std::string refuseEmpty(const MemoryImage& image, Language language) {
    return empty(image) ? noDataBufferText(language) : "";
}
// The empty test comes first, so an empty image gets the no-data text. Example: an image ending at
// 0x10000 passes that test and then gets the stop-address text.
std::string refuseEmptyOrAbove64K(const MemoryImage& image, Language language) {
    if (empty(image)) {
        return noDataBufferText(language);
    }
    return image.endAddress > 0xFFFF ? stopAddressText(language) : "";
}
// Serves the ELF row, whose writer is null, so every image is refused with the same text.
std::string refuseAll(const MemoryImage&, Language language) {
    return elfIsReadOnly(language);
}

// The readers of the formats that carry the program memory only.
template <std::string (*reader)(MemoryImage&, Language, ByteSource&)>
std::string programOnly(MemoryImage& image, ElfContents&, Language language, ByteSource& in) {
    // The ElfContents argument is unnamed and never touched here, so a program-only read leaves
    // `elf` as the caller passed it.
    return reader(image, language, in);
}

void emitS1(const MemoryImage& image, TextOut& out) {
    // Each wrapper fixes the Motorola record kind (1, 2 or 3) so that the writer fits the table's
    // two-argument writer signature.
    emitMotorola(image, 1, out);
}
void emitS2(const MemoryImage& image, TextOut& out) {
    emitMotorola(image, 2, out);
}
void emitS3(const MemoryImage& image, TextOut& out) {
    emitMotorola(image, 3, out);
}

// clang-format off
constexpr FileType kTypes[] = {
    {kBinary, "Bin - file", "Binaer - Datei", "bin",
     "MI_Binaer", "BIN file", false,
     programOnly<readBinary>, refuseBinary, emitBinary, kDiskNotReady},
    {kHexDump, "HEX-Dump - file", "HEX-Dump - Datei", "hexdump",
     "MI_Hexfile", "HEX dump file", true,
     programOnly<readHexDump>, refuseEmpty, emitHexDump, kDiskNotReady},
    {kIntelHex, "Intel standard format", "Intel Standard Format", "intel",
     "MI_IntelHexstandard", "Intel standard file (HEX-File)", false,
     programOnly<readIntelHex>, refuseIntel, emitIntelHex, kDiskNotReady},
    {kIntelHexExtended, "Intel extended format", "Intel Extended Format", "intel-ext",
     "MI_Intelextendedfile", "Intel extended file", true,
     programOnly<readIntelHex>, refuseIntel, emitIntelHex, kDiskNotReady},
    // The standard Tektronix writer's text has always carried a leading blank.
    {kTektronixHex, "Tektronix standard format", "Tektronix Standard Format", "tek",
     "MI_Tektronixhexfile", "Tektronix hex file", true,
     programOnly<readTektronix>, refuseEmptyOrAbove64K, emitTektronix, " Disk not ready"},
    {kTektronixExtended, "Tektronix extended format", "Tektronix Extended Format", "tek-ext",
     "MI_Tektronixexthexfile", "Tektronix ext. hex file", true,
     programOnly<readTektronixExt>, refuseEmptyOrAbove64K, emitTektronixExt, kDiskNotReady},
    {kMotorolaS1, "Motorola S1 file", "Motorola S1 Datei", "s1",
     "MI_MotorolaS1file", "Motorola S1 file", true,
     programOnly<readMotorola>, refuseEmptyOrAbove64K, emitS1, kDiskNotReady},
    {kMotorolaS2, "Motorola S2 file", "Motorola S2 Datei", "s2",
     "MI_MotorolaS2file", "Motorola S2 file", true,
     programOnly<readMotorola>, refuseEmpty, emitS2, kDiskNotReady},
    {kMotorolaS3, "Motorola S3 file", "Motorola S3 Datei", "s3",
     "MI_MotorolaS3file", "Motorola S3 file", true,
     programOnly<readMotorola>, refuseEmpty, emitS3, kDiskNotReady},
    // avr-gcc's output, for loading only: it carries the chip's other
    // memories beside the program memory.
    {kElf, "ELF file", "ELF - Datei", "elf",
     "MI_ElfFile", "ELF file (avr-gcc)", false,
     readElf, refuseAll, nullptr, kDiskNotReady},
};
// clang-format on

std::string joinNames(bool forSaving) {
    std::string names;
    // For saving, rows without a writer are skipped. The separator is added only once a name is
    // already present, so the list never starts with a comma.
    for (const FileType& t : kTypes) {
        if (forSaving && !writable(t)) {
            continue;
        }
        names += names.empty() ? "" : ", ";
        names += t.cliName;
    }
    return names;
}

}  // namespace

std::span<const FileType> fileTypes() {
    return kTypes;
}

const FileType* fileType(int32_t code) {
    // A search by the code field rather than by index, so an unknown code yields nullptr instead
    // of reading past the table.
    for (const FileType& t : kTypes) {
        if (t.code == code) {
            return &t;
        }
    }
    return nullptr;
}

bool writable(const FileType& type) {
    return type.writeText != nullptr;
}

std::string typeNamesText(bool forSaving) {
    // Ends as the code of the last row kept. For saving, the ELF row at the table's end is
    // skipped, so the Motorola S3 code is shown. With no row kept, it would stay -1.
    int32_t last = -1;
    for (const FileType& t : kTypes) {
        if (!forSaving || writable(t)) {
            last = t.code;
        }
    }
    return "0.." + std::to_string(last) + " or " + joinNames(forSaving);
}

std::string readOnlyTypeNames() {
    // In this table only the ELF row lacks a writer, so the result is "elf".
    std::string names;
    for (const FileType& t : kTypes) {
        if (!writable(t)) {
            names += names.empty() ? "" : ", ";
            names += t.cliName;
        }
    }
    return names;
}

}  // namespace zembo::formats
