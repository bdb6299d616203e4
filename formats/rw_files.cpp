#include "formats/rw_files.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "core/utf8_cut.h"
#include "formats/codecs.h"
#include "formats/elf_file.h"
#include "formats/hex_text.h"

namespace zembo {

using formats::ByteSource;
using formats::FileSink;
using formats::FileSource;
using formats::resultText;
using formats::say;
using formats::TextOut;

namespace formats {

std::string resultText(std::string text) {
    return cutUtf8(text, 255);
}

std::string resetError(const std::string& name) {
    return resultText("File : " + name + " reset error");
}

std::string writeErrorText(const State& state) {
    return say(state, Msg::FileWriteError);
}

std::string noDataBufferText(const State& state) {
    return say(state, Msg::FileNoDataInBuffer);
}

std::string stopAddressText(const State& state) {
    return say(state, Msg::FileStopAddressTooHigh);
}

std::string elfIsReadOnly(const State& state) {
    return say(state, Msg::FileElfReadOnly);
}

std::string readAs(State& state, int32_t type, ByteSource& in) {
    if (state.image.CLRMEMFLG) {
        state.elf = {};
    }
    switch (type) {
        case BINFILE:
            return readBinary(state, in);
        case HEXFILE:
            return readHexDump(state, in);
        case INTSTHEX:
        case INTEXHEX:
            return readIntelHex(state, in);
        case TEKTHEX:
            return readTektronix(state, in);
        case TEKTEXHEX:
            return readTektronixExt(state, in);
        case MOTS1:
        case MOTS2:
        case MOTS3:
            return readMotorola(state, in);
        case ELFFILE:
            return readElf(state, in);
        default:
            state.image.CLEARMEM();
            return {};
    }
}

std::string refusalFor(const State& state, int32_t type) {
    const MemoryImage& image = state.image;
    const bool empty = image.MEMSTARTADR > image.MEMSTOPADR;
    const bool high = image.MEMSTOPADR > 0xFFFF;
    switch (type) {
        case BINFILE:
            return empty ? "No data in memory" : "";
        case INTSTHEX:
        case INTEXHEX:
            return empty ? "No data in memory buffer" : "";
        case HEXFILE:
        case MOTS2:
        case MOTS3:
            return empty ? noDataBufferText(state) : "";
        case TEKTHEX:
        case TEKTEXHEX:
        case MOTS1:
            if (empty) {
                return noDataBufferText(state);
            }
            return high ? stopAddressText(state) : "";
        case ELFFILE:
            return elfIsReadOnly(state);
        default:
            return {};
    }
}

void emitAs(const MemoryImage& image, int32_t type, TextOut& out) {
    switch (type) {
        case BINFILE:
            emitBinary(image, out);
            break;
        case HEXFILE:
            emitHexDump(image, out);
            break;
        case INTSTHEX:
        case INTEXHEX:
            emitIntelHex(image, out);
            break;
        case TEKTHEX:
            emitTektronix(image, out);
            break;
        case TEKTEXHEX:
            emitTektronixExt(image, out);
            break;
        case MOTS1:
        case MOTS2:
        case MOTS3:
            emitMotorola(image, type - MOTS1 + 1, out);
            break;
        default:
            break;
    }
}

std::string saveTo(State& state, int32_t type, ByteSink& sink) {
    std::string refusal = refusalFor(state, type);
    if (!refusal.empty()) {
        return refusal;
    }
    TextOut out(sink);
    emitAs(state.image, type, out);
    return out.flush() ? std::string() : writeErrorText(state);
}

}  // namespace formats

namespace {

bool inRange(int32_t type) {
    return type >= BINFILE && type <= MOTS3;
}

// Set by the dispatchers where a file could not be found, opened or
// created; each dispatcher call starts it afresh.
thread_local std::string fileSystemReason;

void noteFileSystemReason(const std::string& name, std::error_code error) {
    if (error) {
        fileSystemReason = name + ": " + error.message();
    }
}

bool loadable(int32_t type) {
    return inRange(type) || type == ELFFILE;
}

std::string loadFrom(State& state, const std::string& name, int32_t type) {
    FileSource in;
    if (!in.open(name)) {
        noteFileSystemReason(name, in.error());
        return formats::resetError(name);
    }
    return formats::readAs(state, type, in);
}

// A writer on a file: the refusals first, then the file written beside its
// target and renamed over it once complete.
std::string saveAs(State& state, const std::string& name, int32_t type,
                   const char* notReady = formats::DISK_NOT_READY) {
    std::string refusal = formats::refusalFor(state, type);
    if (!refusal.empty()) {
        return refusal;
    }
    FileSink sink;
    if (!sink.create(name)) {
        noteFileSystemReason(name, sink.error());
        return notReady;
    }
    TextOut out(sink);
    formats::emitAs(state.image, type, out);
    if (!out.flush() || !sink.commit()) {
        noteFileSystemReason(name, sink.error());
        return formats::writeErrorText(state);
    }
    return {};
}

struct TypeName {
    const char* english;
    const char* german;
};

constexpr std::array<TypeName, 10> TYPE_NAMES{{
    {"Bin - file", "Binaer - Datei"},
    {"HEX-Dump - file", "HEX-Dump - Datei"},
    {"Intel standard format", "Intel Standard Format"},
    {"Intel extended format", "Intel Extended Format"},
    {"Tektronix standard format", "Tektronix Standard Format"},
    {"Tektronix extended format", "Tektronix Extended Format"},
    {"Motorola S1 file", "Motorola S1 Datei"},
    {"Motorola S2 file", "Motorola S2 Datei"},
    {"Motorola S3 file", "Motorola S3 Datei"},
    {"ELF file", "ELF - Datei"},
}};

}  // namespace

std::string GETFILETYPSTR(const State& state, int32_t code) {
    if (!loadable(code)) {
        return say(state, Msg::FileUnknownFormat);
    }
    const TypeName& t = TYPE_NAMES[static_cast<std::size_t>(code)];
    return state.english() ? t.english : t.german;
}

void DECHEX(int32_t X, std::string& HEX) {
    char digits[6];
    formats::putHex6(digits, static_cast<uint32_t>(X) & 0xFFFFFF);
    HEX.assign(digits, 6);
}

std::string noDataBoxText(const State& state, const std::string& name) {
    std::string shown = name;
    if (name.size() > 30) {
        shown = name.substr(0, 10) + "..." + name.substr(name.size() - 31);
    }
    return say(state, Msg::FileNoDataFoundIn, {shown});
}

std::string LOADFILE(State& state, const std::string& name, int32_t type,
                     const NoDataNotice& notice) {
    fileSystemReason.clear();
    std::error_code ec;
    if (state.image.CLRMEMFLG) {
        state.elf = {};
    }
    if (name.empty() || !std::filesystem::exists(name, ec)) {
        // A folder on the way that may not be searched reads as a missing
        // file too; only the system can tell the two apart.
        noteFileSystemReason(name, ec);
        state.image.CLEARMEM();
        return resultText("Error :  File not found  : " + name);
    }
    if (loadable(type)) {
        std::string result = loadFrom(state, name, type);
        if (!result.empty()) {
            return result;
        }
    } else {
        state.image.CLEARMEM();
    }
    state.image.GETDATAINFO();
    if (state.image.MEMSTARTADR >= state.image.MEMSTOPADR) {
        if (notice) {
            notice(noDataBoxText(state, name));
        }
        return say(state, Msg::FileNoDataFound);
    }
    return {};
}

std::string lastFileSystemReason() {
    return fileSystemReason;
}

std::string outsideImageText(const State& state) {
    const int64_t n = state.image.bytesOutside;
    if (n <= 0) {
        return {};
    }
    return say(state, Msg::FileBeyondImage, {std::to_string(n)});
}

std::string SAVEFILE(State& state, const std::string& name, int32_t type) {
    fileSystemReason.clear();
    if (!(name > std::string("!"))) {
        return "Error in filename !!!";
    }
    switch (type) {
        case BINFILE:
            return SAVEBINFILE(state, name);
        case HEXFILE:
            return SAVEHEXDUMP(state, name);
        case INTSTHEX:
        case INTEXHEX:
            return SAVEINTELHEX(state, name);
        case TEKTHEX:
            return SAVETEKTRONICS(state, name);
        case TEKTEXHEX:
            return SAVEEXTTEKTRONICS(state, name);
        case MOTS1:
        case MOTS2:
        case MOTS3:
            return SAVEMOTOROLA(state, name, type - MOTS1 + 1);
        case ELFFILE:
            return formats::elfIsReadOnly(state);
        default:
            return {};
    }
}

std::string LOADBINFILE(State& state, const std::string& name) {
    return loadFrom(state, name, BINFILE);
}
std::string LOADHEXDUMP(State& state, const std::string& name) {
    return loadFrom(state, name, HEXFILE);
}
std::string LOADINTELHEX(State& state, const std::string& name) {
    return loadFrom(state, name, INTSTHEX);
}
std::string LOADTEKTRONICS(State& state, const std::string& name) {
    return loadFrom(state, name, TEKTHEX);
}
std::string LOADTEKTRONICSEXT(State& state, const std::string& name) {
    return loadFrom(state, name, TEKTEXHEX);
}
std::string LOADMOTOROLA(State& state, const std::string& name) {
    return loadFrom(state, name, MOTS1);
}
std::string LOADELFFILE(State& state, const std::string& name) {
    return loadFrom(state, name, ELFFILE);
}

std::string SAVEBINFILE(State& state, const std::string& name) {
    return saveAs(state, name, BINFILE);
}
std::string SAVEHEXDUMP(State& state, const std::string& name) {
    return saveAs(state, name, HEXFILE);
}
std::string SAVEINTELHEX(State& state, const std::string& name) {
    return saveAs(state, name, INTSTHEX);
}
std::string SAVETEKTRONICS(State& state, const std::string& name) {
    // The standard Tektronix writer's text has always carried a leading blank.
    return saveAs(state, name, TEKTHEX, " Disk not ready");
}
std::string SAVEEXTTEKTRONICS(State& state, const std::string& name) {
    return saveAs(state, name, TEKTEXHEX);
}
std::string SAVEMOTOROLA(State& state, const std::string& name, int32_t SX) {
    if (SX < 1 || SX > 3) {
        return {};
    }
    return saveAs(state, name, MOTS1 + SX - 1);
}

std::string saveScrambledIntelHex(State& state, const std::string& name) {
    std::string refusal = formats::refusalFor(state, INTSTHEX);
    if (!refusal.empty()) {
        return refusal;
    }
    formats::MemorySink plain;
    {
        TextOut out(plain);
        formats::emitIntelHex(state.image, out);
        out.flush();
    }
    const std::string scrambled = formats::scrambleIntelHexText(plain.text);
    FileSink sink;
    if (!sink.create(name)) {
        return formats::DISK_NOT_READY;
    }
    if (!sink.write(scrambled.data(), scrambled.size()) || !sink.commit()) {
        return formats::writeErrorText(state);
    }
    return {};
}

}  // namespace zembo
