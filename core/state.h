#pragma once

#include <cstdint>
#include <string>

#include "core/elf_contents.h"
#include "core/indexed_array.h"
#include "core/memory_image.h"

namespace zembo {

inline constexpr int32_t DEUTSCH = 1;
inline constexpr int32_t ENGLISH = 2;

inline constexpr int QUICKLIST_SIZE = 20;
inline constexpr int FLNMREC_COUNT = 16;

// One key slot as the box lists it; VNR 0 marks an empty slot.
struct TFILENAMEREC {
    std::string FN;  // at most 50 characters
    int32_t VNR = 0;
    bool operator==(const TFILENAMEREC&) const = default;
};

// The whole working state of one program run. Every module is handed this
// object instead of reaching for globals, so tests start from a fresh one.
// All values start zero or empty, as at program start; the settings reader
// then puts the defaults in place.
struct State {
    // Current job.
    std::string AKTFILENAME;
    std::string AKTFILEPATH;
    int32_t FILEFORMAT = 0;
    int32_t PROZTYP = 0;
    int32_t FUSELOW = 0;
    int32_t FUSEHIGH = 0;
    int32_t FUSEEXT = 0;
    int32_t AKTPORT = 0;
    int32_t BAUD = 0;

    // The box as the last identification found it.
    int32_t PROGRTYP = 0;
    int32_t PGVERS = 0;
    int32_t PGBLVERS = 0;
    int32_t FLASHCODE = 0;
    int32_t PGFILEANZ = 0;

    // Quick-programming list, entry 1 the most recent.
    IndexedArray<std::string, 1, QUICKLIST_SIZE> FILENAMEARY;
    IndexedArray<int32_t, 1, QUICKLIST_SIZE> FILEFORMATARY;
    IndexedArray<int32_t, 1, QUICKLIST_SIZE> PROZTYPARY;
    IndexedArray<int32_t, 1, QUICKLIST_SIZE> FUSEARY;

    // Key-slot list read from the box.
    IndexedArray<TFILENAMEREC, 0, FLNMREC_COUNT - 1> FLNMRECARY;

    // Kept in the settings file only.
    int32_t DUMMY1 = 0;
    int32_t QXTCRMPRTNR = 0;
    int32_t AKTVLSERNR = 0;

    // Fader desk; never saved.
    int32_t DMXSTART = 0;
    int32_t BLACKOUTADR = 0;
    int32_t TOGGLEADR1 = 0;
    int32_t TOGGLEADR2 = 0;
    int32_t TOGGLETIME = 0;

    int32_t LANGUAGE = 0;

    MemoryImage image;
    // Set by every load: what an ELF file held beside the program memory,
    // or nothing when the image came from another file type.
    ElfContents elf;

    bool english() const { return LANGUAGE == ENGLISH; }

    // The fuse word of the quick list: low + 256 * high + 65536 * extended.
    int32_t packedFuses() const { return FUSELOW + 256 * FUSEHIGH + 65536 * FUSEEXT; }
};

}  // namespace zembo
