/*
 * Guesses a file's type from its content by a fixed order of tests, and maps type codes to and
 * from their command-line names. detectFileType works on a view of at most 64 KiB.
 * detectFileTypeOf fills that view from a file through FileSource. typeForOpening reads only the
 * four magic bytes before deciding whether a full detection is needed. The name parsers walk the
 * fileTypes table.
 */
#include "formats/detect.h"

#include <memory>
#include <string>

#include "formats/byte_io.h"
#include "formats/file_types.h"
#include "formats/hex_text.h"
#include "formats/rw_files.h"

namespace zembo::formats {

namespace {

// The head that decides, read into a heap buffer by detectFileTypeOf.
constexpr std::size_t kHeadSize = 1 << 16;

bool isTextByte(unsigned char c) {
    return c == '\t' || c == '\n' || c == '\r' || (c >= 32 && c < 127);
}

}  // namespace

int32_t detectFileType(std::string_view head) {
    if (head.substr(0, 4) == std::string_view("\x7F"
                                              "ELF",
                                              4)) {
        return kElf;
    }
    // This runs before the text-byte scan, so a scrambled file holding non-printable bytes still
    // counts as Intel HEX. The marker must fill the whole first line, up to CR, LF or the end of
    // the head.
    const std::string_view marker(kCryptMarker);
    if (head.substr(0, marker.size()) == marker) {
        const std::string_view rest = head.substr(marker.size());
        if (rest.empty() || rest[0] == '\r' || rest[0] == '\n') {
            return kIntelHex;
        }
    }
    // One byte outside tab, LF, CR and 32..126 anywhere in the head makes it binary, for example a
    // single 0x00 at offset 60000.
    for (char c : head) {
        if (!isTextByte(static_cast<unsigned char>(c))) {
            return kBinary;
        }
    }
    // Becomes kMotorolaS1 once an S record other than S1..S3, such as an S0 header, is seen. From
    // then on only S1, S2 or S3 lines change the answer and every other line is skipped.
    int32_t motorola = -1;
    std::size_t pos = 0;
    while (pos < head.size()) {
        std::size_t end = head.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            end = head.size();
        }
        std::string_view line = head.substr(pos, end - pos);
        // Stepping one byte past the CR of a CR LF pair leaves an empty line at the LF, which the
        // blank test below passes over.
        pos = end + 1;
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos) {
            continue;
        }
        line.remove_prefix(first);
        const char c = line[0];
        if (motorola >= 0) {
            if (line.size() >= 2 && c == 'S' && line[1] >= '1' && line[1] <= '3') {
                // The S1, S2 and S3 codes are consecutive, so S3 gives kMotorolaS1 + 2.
                return kMotorolaS1 + (line[1] - '1');
            }
            continue;
        }
        if (c == ':') {
            return kIntelHex;
        }
        if (c == 'S' && line.size() >= 2 && line[1] >= '0' && line[1] <= '9') {
            if (line[1] >= '1' && line[1] <= '3') {
                return kMotorolaS1 + (line[1] - '1');
            }
            motorola = kMotorolaS1;
            continue;
        }
        if (c == '/') {
            return kTektronixHex;
        }
        if (c == '%') {
            return kTektronixExtended;
        }
        if (hexDigit(c) >= 0) {
            return kHexDump;
        }
    }
    // A text of only S0 and S9 records ends here as S1.
    return motorola >= 0 ? motorola : kBinary;
}

int32_t detectFileTypeOf(const std::string& name) {
    FileSource in;
    if (!in.open(name)) {
        return kBinary;
    }
    std::unique_ptr<char[]> buf(new char[kHeadSize]);
    std::size_t got = 0;
    while (got < kHeadSize) {
        const std::size_t n = in.read(buf.get() + got, kHeadSize - got);
        if (n == 0) {
            break;
        }
        got += n;
    }
    return detectFileType(std::string_view(buf.get(), got));
}

int32_t typeForOpening(const std::string& name, int32_t chosen) {
    FileSource in;
    char magic[4] = {};
    std::size_t got = 0;
    if (in.open(name)) {
        while (got < sizeof magic) {
            const std::size_t n = in.read(magic + got, sizeof magic - got);
            if (n == 0) {
                break;
            }
            got += n;
        }
    }
    // Only a full four-byte read can be ELF. A file that fails to open or is shorter keeps the
    // chosen type, unless the chosen type was ELF.
    if (got == sizeof magic && detectFileType(std::string_view(magic, got)) == kElf) {
        return kElf;
    }
    return chosen == kElf ? detectFileTypeOf(name) : chosen;
}

std::optional<int32_t> parseTypeName(std::string_view text) {
    for (const FileType& t : fileTypes()) {
        // The code is compared in the decimal form from std::to_string, so "2" matches but "02" or
        // "+2" do not.
        if (text == t.cliName || text == std::to_string(t.code)) {
            return t.code;
        }
    }
    return std::nullopt;
}

std::optional<int32_t> parseSaveTypeName(std::string_view text) {
    const std::optional<int32_t> type = parseTypeName(text);
    // A known type that cannot be written is refused as if unknown.
    if (type && !writable(*fileType(*type))) {
        return std::nullopt;
    }
    return type;
}

std::string_view shortTypeName(int32_t type) {
    const FileType* t = fileType(type);
    return t ? std::string_view(t->cliName) : std::string_view();
}

}  // namespace zembo::formats
