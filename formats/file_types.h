#pragma once

// The image file types: one row each with everything the program knows of
// a type, read by the loader, the writers, the command line's type names
// and the main window's "Datei - Typ" menu. A new type is one row here and
// its reader and writer.

#include <cstdint>
#include <span>
#include <string>

#include "core/elf_contents.h"
#include "core/language.h"
#include "core/memory_image.h"
#include "formats/byte_io.h"

namespace zembo::formats {

struct FileType {
    int32_t code;
    const char* english;  // fileTypeName
    const char* german;
    const char* cliName;      // the command line's short name
    const char* menuEntry;    // the entry of the "Datei - Typ" menu
    const char* menuCaption;  // its caption
    bool extendedMenu;        // shown only in the extended menus
    // Clears the image and fills it from the source (no findDataInfo); only
    // an ELF file fills `elf`. Messages are in the language given.
    std::string (*read)(MemoryImage& image, ElfContents& elf, Language language, ByteSource& in);
    // Why the writer refuses the image, or empty; a type that is only read
    // refuses every image.
    std::string (*refuse)(const MemoryImage& image, Language language);
    // The file's text (or bytes) for an image the writer does not refuse;
    // nullptr for a type that is only read.
    void (*writeText)(const MemoryImage& image, TextOut& out);
    // The message when the file cannot be created.
    const char* notReady;
};

// Every type, in code order (code = index).
std::span<const FileType> fileTypes();
// The row of a code, or nullptr.
const FileType* fileType(int32_t code);
// Whether images can be saved in the type.
bool writable(const FileType& type);

// The names the command line takes, as its help gives them:
// "0..9 or bin, hexdump, ..., elf"; for saving, only the writable types.
std::string typeNamesText(bool forSaving);
// The names of the types that are only read ("elf").
std::string readOnlyTypeNames();

}  // namespace zembo::formats
