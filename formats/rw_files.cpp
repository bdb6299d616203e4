#include "formats/rw_files.h"

#include <filesystem>
#include <system_error>

#include "core/utf8_cut.h"
#include "formats/codecs.h"
#include "formats/elf_file.h"
#include "formats/file_types.h"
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

std::string noDataBufferText(Language language) {
    return say(language, Msg::FileNoDataInBuffer);
}

std::string stopAddressText(Language language) {
    return say(language, Msg::FileStopAddressTooHigh);
}

std::string elfIsReadOnly(Language language) {
    return say(language, Msg::FileElfReadOnly);
}

std::string readAs(State& state, int32_t type, ByteSource& in) {
    if (state.job.image.clearBeforeLoad) {
        state.job.elf = {};
    }
    const FileType* t = fileType(type);
    if (t == nullptr) {
        state.job.image.clear();
        return {};
    }
    return t->read(state.job.image, state.job.elf, state.settings.language, in);
}

std::string refusalFor(const State& state, int32_t type) {
    const FileType* t = fileType(type);
    return t ? t->refuse(state.job.image, state.settings.language) : std::string();
}

void emitAs(const MemoryImage& image, int32_t type, TextOut& out) {
    const FileType* t = fileType(type);
    if (t != nullptr && t->writeText != nullptr) {
        t->writeText(image, out);
    }
}

std::string saveTo(State& state, int32_t type, ByteSink& sink) {
    std::string refusal = refusalFor(state, type);
    if (!refusal.empty()) {
        return refusal;
    }
    TextOut out(sink);
    emitAs(state.job.image, type, out);
    return out.flush() ? std::string() : writeErrorText(state);
}

}  // namespace formats

namespace {

// Set by the dispatchers where a file could not be found, opened or
// created; each dispatcher call starts it afresh.
thread_local std::string fileSystemReason;

void noteFileSystemReason(const std::string& name, std::error_code error) {
    if (error) {
        fileSystemReason = name + ": " + error.message();
    }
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
std::string saveAs(State& state, const std::string& name, int32_t type) {
    const formats::FileType* t = formats::fileType(type);
    if (t == nullptr) {
        return {};
    }
    std::string refusal = formats::refusalFor(state, type);
    if (!refusal.empty()) {
        return refusal;
    }
    FileSink sink;
    if (!sink.create(name)) {
        noteFileSystemReason(name, sink.error());
        return t->notReady;
    }
    TextOut out(sink);
    formats::emitAs(state.job.image, type, out);
    if (!out.flush() || !sink.commit()) {
        noteFileSystemReason(name, sink.error());
        return formats::writeErrorText(state);
    }
    return {};
}

}  // namespace

std::string fileTypeName(const State& state, int32_t code) {
    const formats::FileType* t = formats::fileType(code);
    if (t == nullptr) {
        return say(state, Msg::FileUnknownFormat);
    }
    return std::string(state.settings.english() ? t->english : t->german);
}

void toHex6(int32_t X, std::string& hex) {
    char digits[6];
    formats::putHex6(digits, static_cast<uint32_t>(X) & 0xFFFFFF);
    hex.assign(digits, 6);
}

std::string noDataBoxText(const State& state, const std::string& name) {
    std::string shown = name;
    if (name.size() > 30) {
        shown = name.substr(0, 10) + "..." + name.substr(name.size() - 31);
    }
    return say(state, Msg::FileNoDataFoundIn, {shown});
}

std::string loadImageFile(State& state, const std::string& name, int32_t type,
                          const NoDataNotice& notice) {
    fileSystemReason.clear();
    std::error_code ec;
    if (state.job.image.clearBeforeLoad) {
        state.job.elf = {};
    }
    if (name.empty() || !std::filesystem::exists(name, ec)) {
        // A folder on the way that may not be searched reads as a missing
        // file too; only the system can tell the two apart.
        noteFileSystemReason(name, ec);
        state.job.image.clear();
        return resultText("Error :  File not found  : " + name);
    }
    if (formats::fileType(type) != nullptr) {
        std::string result = loadFrom(state, name, type);
        if (!result.empty()) {
            return result;
        }
    } else {
        state.job.image.clear();
    }
    state.job.image.findDataInfo();
    if (state.job.image.startAddress >= state.job.image.endAddress) {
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
    const int64_t n = state.job.image.bytesOutside;
    if (n <= 0) {
        return {};
    }
    return say(state, Msg::FileBeyondImage, {std::to_string(n)});
}

std::string saveImageFile(State& state, const std::string& name, int32_t type) {
    fileSystemReason.clear();
    if (!(name > std::string("!"))) {
        return "Error in filename !!!";
    }
    return saveAs(state, name, type);
}

std::string loadBinary(State& state, const std::string& name) {
    return loadFrom(state, name, kBinary);
}
std::string loadHexDump(State& state, const std::string& name) {
    return loadFrom(state, name, kHexDump);
}
std::string loadIntelHex(State& state, const std::string& name) {
    return loadFrom(state, name, kIntelHex);
}
std::string loadTektronix(State& state, const std::string& name) {
    return loadFrom(state, name, kTektronixHex);
}
std::string loadTektronixExtended(State& state, const std::string& name) {
    return loadFrom(state, name, kTektronixExtended);
}
std::string loadMotorola(State& state, const std::string& name) {
    return loadFrom(state, name, kMotorolaS1);
}
std::string loadElf(State& state, const std::string& name) {
    return loadFrom(state, name, kElf);
}

std::string saveBinary(State& state, const std::string& name) {
    return saveAs(state, name, kBinary);
}
std::string saveHexDump(State& state, const std::string& name) {
    return saveAs(state, name, kHexDump);
}
std::string saveIntelHex(State& state, const std::string& name) {
    return saveAs(state, name, kIntelHex);
}
std::string saveTektronix(State& state, const std::string& name) {
    return saveAs(state, name, kTektronixHex);
}
std::string saveTektronixExtended(State& state, const std::string& name) {
    return saveAs(state, name, kTektronixExtended);
}
std::string saveMotorola(State& state, const std::string& name, int32_t recordKind) {
    if (recordKind < 1 || recordKind > 3) {
        return {};
    }
    return saveAs(state, name, kMotorolaS1 + recordKind - 1);
}

std::string saveScrambledIntelHex(State& state, const std::string& name) {
    std::string refusal = formats::refusalFor(state, kIntelHex);
    if (!refusal.empty()) {
        return refusal;
    }
    formats::MemorySink plain;
    {
        TextOut out(plain);
        formats::emitIntelHex(state.job.image, out);
        out.flush();
    }
    const std::string scrambled = formats::scrambleIntelHexText(plain.text);
    FileSink sink;
    if (!sink.create(name)) {
        return formats::kDiskNotReady;
    }
    if (!sink.write(scrambled.data(), scrambled.size()) || !sink.commit()) {
        return formats::writeErrorText(state);
    }
    return {};
}

}  // namespace zembo
