/*
 * Loads and saves the memory image by file-type code, letting the fileType table supply each
 * type's reader, refusal check, text writer and names. The helpers in formats work on any
 * ByteSource or ByteSink. The file dispatchers wrap them around a FileSource or FileSink. Each
 * dispatcher first clears a thread-local reason that is filled only when the file system reports
 * an error, so lastFileSystemReason speaks of that thread's latest call. A save checks refusals
 * before any text is written, and flushes before committing.
 */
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

using formats::TextOut;

namespace formats {

std::string resultText(std::string text) {
    return cutUtf8(text, 255);
}

std::string resetError(const std::string& name) {
    return resultText("File : " + name + " reset error");
}

std::string writeErrorText(Language language) {
    return say(language, Msg::FileWriteError);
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

// The ELF contents are dropped only when clearBeforeLoad is set. An unknown type code clears the
// image and reports success with an empty text; otherwise the table's reader gets image and ELF
// contents together.
std::string readAs(Job& job, Language language, int32_t type, ByteSource& in) {
    if (job.image.clearBeforeLoad) {
        job.elf = {};
    }
    const FileType* t = fileType(type);
    if (t == nullptr) {
        job.image.clear();
        return {};
    }
    return t->read(job.image, job.elf, language, in);
}

std::string refusalFor(const MemoryImage& image, Language language, int32_t type) {
    const FileType* t = fileType(type);
    return t ? t->refuse(image, language) : std::string();
}

// Unknown codes and types without writeText emit nothing, so saveTo then succeeds with an empty
// sink.
void emitAs(const MemoryImage& image, int32_t type, TextOut& out) {
    const FileType* t = fileType(type);
    if (t != nullptr && t->writeText != nullptr) {
        t->writeText(image, out);
    }
}

// A refusal returns before any text reaches the sink.
std::string saveTo(const MemoryImage& image, Language language, int32_t type, ByteSink& sink) {
    std::string refusal = refusalFor(image, language, type);
    if (!refusal.empty()) {
        return refusal;
    }
    TextOut out(sink);
    emitAs(image, type, out);
    return out.flush() ? std::string() : writeErrorText(language);
}

}  // namespace formats

namespace {

// Set by the dispatchers where a file could not be found, opened or
// created; each dispatcher call starts it afresh.
thread_local std::string fileSystemReason;

// A call without an error keeps the earlier reason; the dispatchers clear it at their start.
void noteFileSystemReason(const std::string& name, std::error_code error) {
    if (error) {
        fileSystemReason = name + ": " + error.message();
    }
}

std::string loadFrom(Job& job, Language language, const std::string& name, int32_t type) {
    FileSource in;
    if (!in.open(name)) {
        noteFileSystemReason(name, in.error());
        return formats::resetError(name);
    }
    return formats::readAs(job, language, type, in);
}

// A writer on a file: the refusals first, then the file written beside its
// target and renamed over it once complete.
std::string saveAs(const Job& job, Language language, const std::string& name, int32_t type) {
    // An unknown type returns an empty text before any file is created.
    const formats::FileType* t = formats::fileType(type);
    if (t == nullptr) {
        return {};
    }
    std::string refusal = formats::refusalFor(job.image, language, type);
    if (!refusal.empty()) {
        return refusal;
    }
    FileSink sink;
    if (!sink.create(name)) {
        noteFileSystemReason(name, sink.error());
        return t->notReady;
    }
    TextOut out(sink);
    formats::emitAs(job.image, type, out);
    // Flush comes first so that buffered text reaches the file before commit; a failed flush skips
    // the commit, leaving the target untouched.
    if (!out.flush() || !sink.commit()) {
        noteFileSystemReason(name, sink.error());
        return formats::writeErrorText(language);
    }
    return {};
}

}  // namespace

// Any language other than English gets the German name.
std::string fileTypeName(Language language, int32_t code) {
    const formats::FileType* t = formats::fileType(code);
    if (t == nullptr) {
        return say(language, Msg::FileUnknownFormat);
    }
    return std::string(language == Language::English ? t->english : t->german);
}

// Example: 0x12345678 keeps 0x345678 and gives "345678". putHex6 writes no terminator, hence the
// explicit length 6.
void toHex6(int32_t X, std::string& hex) {
    char digits[6];
    formats::putHex6(digits, static_cast<uint32_t>(X) & 0xFFFFFF);
    hex.assign(digits, 6);
}

std::string noDataBoxText(Language language, const std::string& name) {
    std::string shown = name;
    // Names of up to 30 characters are shown whole; longer ones keep their first 10 and last 31
    // characters, joined by "...".
    if (name.size() > 30) {
        shown = name.substr(0, 10) + "..." + name.substr(name.size() - 31);
    }
    return say(language, Msg::FileNoDataFoundIn, {shown});
}

std::string loadImageFile(Job& job, Language language, const std::string& name, int32_t type,
                          const NoDataNotice& notice) {
    fileSystemReason.clear();
    std::error_code ec;
    if (job.image.clearBeforeLoad) {
        job.elf = {};
    }
    if (name.empty() || !std::filesystem::exists(name, ec)) {
        // A folder on the way that may not be searched reads as a missing
        // file too; only the system can tell the two apart.
        noteFileSystemReason(name, ec);
        job.image.clear();
        return resultText("Error :  File not found  : " + name);
    }
    // An unknown type only clears the image and goes on to the no-data check.
    if (formats::fileType(type) != nullptr) {
        std::string result = loadFrom(job, language, name, type);
        if (!result.empty()) {
            return result;
        }
    } else {
        job.image.clear();
    }
    // findDataInfo refreshes the marks; a start not below the end counts as no data, and the
    // notice, when set, gets the box text before the result returns.
    job.image.findDataInfo();
    if (job.image.startAddress >= job.image.endAddress) {
        if (notice) {
            notice(noDataBoxText(language, name));
        }
        return say(language, Msg::FileNoDataFound);
    }
    return {};
}

std::string lastFileSystemReason() {
    return fileSystemReason;
}

std::string outsideImageText(const Job& job, Language language) {
    const int64_t n = job.image.bytesOutside;
    if (n <= 0) {
        return {};
    }
    return say(language, Msg::FileBeyondImage, {std::to_string(n)});
}

std::string saveImageFile(const Job& job, Language language, const std::string& name,
                          int32_t type) {
    fileSystemReason.clear();
    // Rejects an empty name, the name "!", and any name whose first character sorts below '!',
    // such as a leading space; "!a" passes. Characters compare as unsigned char, so a first byte
    // above 0x7F passes.
    if (!(name > std::string("!"))) {
        return "Error in filename !!!";
    }
    return saveAs(job, language, name, type);
}

std::string saveScrambledIntelHex(const Job& job, Language language, const std::string& name) {
    std::string refusal = formats::refusalFor(job.image, language, kIntelHex);
    if (!refusal.empty()) {
        return refusal;
    }
    // The whole plain text is built in memory first, because the scrambler takes it complete;
    // flush runs before plain.text is read.
    formats::MemorySink plain;
    {
        TextOut out(plain);
        formats::emitIntelHex(job.image, out);
        out.flush();
    }
    const std::string scrambled = formats::scrambleIntelHexText(plain.text);
    FileSink sink;
    if (!sink.create(name)) {
        // This failure answers with the fixed kDiskNotReady text and sets no file-system reason.
        return formats::kDiskNotReady;
    }
    if (!sink.write(scrambled.data(), scrambled.size()) || !sink.commit()) {
        return formats::writeErrorText(language);
    }
    return {};
}

}  // namespace zembo
