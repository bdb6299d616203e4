// Binary files and hex dumps.

#include <algorithm>
#include <memory>

#include "formats/codecs.h"
#include "formats/hex_text.h"

namespace zembo::formats {

std::string readBinary(MemoryImage& image, Language /*language: its messages are English only*/,
                       ByteSource& in) {
    image.clear();
    // Byte k goes to address k, up to the image's last address: a file of
    // exactly 16 MiB loads whole, as an Intel HEX file reaches 0xFFFFFF.
    constexpr int64_t kLast = MemoryImage::kLastAddress;
    constexpr std::size_t kChunk = 1 << 16;
    std::unique_ptr<char[]> buf(new char[kChunk]);
    int64_t adr = 0;
    while (adr <= kLast) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<int64_t>(static_cast<int64_t>(kChunk), kLast - adr + 1));
        const std::size_t got = in.read(buf.get(), want);
        if (got == 0) {
            break;
        }
        for (std::size_t i = 0; i < got; ++i) {
            image.writeByte(static_cast<int32_t>(adr++), static_cast<unsigned char>(buf[i]));
        }
    }
    // What a longer file holds beyond that is not loaded, only counted.
    if (adr > kLast) {
        for (std::size_t got; (got = in.read(buf.get(), kChunk)) > 0;) {
            image.bytesOutside += static_cast<int64_t>(got);
        }
    }
    if (in.failed()) {
        image.clear();
        return "File read error";
    }
    return {};
}

namespace {

// The token scan of a hex-dump line; P1 and P2 are the start and the end of
// the current token in the line with one blank added at each end.
struct DumpScan {
    std::string s;
    std::size_t P1 = 0;
    std::size_t P2 = 0;
};

void readNextBytes(DumpScan& scan, uint32_t& value, bool& isLong, bool& error) {
    const std::string& s = scan.s;
    scan.P1 = scan.P2;
    while (scan.P1 < s.size() && s[scan.P1] == ' ') {
        ++scan.P1;
    }
    isLong = false;
    if (scan.P1 >= s.size()) {
        error = true;
        return;
    }
    scan.P2 = scan.P1 + 1;
    while (scan.P2 < s.size() && s[scan.P2] != ' ') {
        ++scan.P2;
    }
    const std::size_t len = scan.P2 - scan.P1;
    isLong = len > 2;
    // Leading zeros aside, a value beyond 32 bits is no number.
    std::size_t first = scan.P1;
    while (first + 1 < scan.P2 && s[first] == '0') {
        ++first;
    }
    error = !hexField(s, first, scan.P2 - first, value);
}

void readFirstBytes(DumpScan& scan, const std::string& line, uint32_t& value, bool& isLong,
                    bool& error) {
    scan.s.assign(1, ' ');
    scan.s += line;
    scan.s += ' ';
    scan.P1 = scan.P2 = 0;
    readNextBytes(scan, value, isLong, error);
}

bool isDataLine(const std::string& line) {
    if (line.empty()) {
        return false;
    }
    const char c = line[0];
    return c == ' ' || hexDigit(c) >= 0;
}

}  // namespace

std::string readHexDump(MemoryImage& image, Language language, ByteSource& in) {
    image.clear();
    int64_t adr = 0;
    LineReader reader(in, LineMode::Whole);
    std::string line;
    DumpScan scan;
    for (;;) {
        const LineReader::Status status = reader.next(line);
        if (status == LineReader::Status::End) {
            return {};
        }
        if (status == LineReader::Status::Error) {
            image.clear();
            return "File read error";
        }
        if (!isDataLine(line)) {
            continue;
        }
        uint32_t value = 0;
        bool isLong = false;
        bool error = false;
        readFirstBytes(scan, line, value, isLong, error);
        if (isLong) {
            // An address that is no number would silently put the line's
            // bytes at 0; the file is refused instead.
            if (error) {
                image.clear();
                return say(language, Msg::HexDumpNotCorrect);
            }
            adr = value;
            readNextBytes(scan, value, isLong, error);
        }
        if (isLong || error) {
            image.clear();
            return say(language, Msg::HexDumpNotCorrect);
        }
        do {
            storeByte(image, adr, value);
            ++adr;
            readNextBytes(scan, value, isLong, error);
        } while (!isLong && !error);
    }
}

void emitBinary(const MemoryImage& image, TextOut& out) {
    const int64_t stop = image.endAddress;
    uint8_t data[4096];
    for (int64_t pos = image.startAddress; pos <= stop && out.ok();) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<int64_t>(sizeof data, stop - pos + 1));
        fetchBytes(image, pos, n, data);
        out.put(reinterpret_cast<const char*>(data), n);
        pos += static_cast<int64_t>(n);
    }
}

void emitHexDump(const MemoryImage& image, TextOut& out) {
    const int64_t stop = image.endAddress;
    uint8_t data[16];
    for (int64_t pos = image.startAddress; pos <= stop && out.ok();) {
        const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(16, stop - pos + 1));
        fetchBytes(image, pos, n, data);
        char line[6 + 4 + 16 * 3 + 2];
        char* p = putHex6(line, static_cast<uint32_t>(pos));
        for (int i = 0; i < 4; ++i) {
            *p++ = ' ';
        }
        for (std::size_t i = 0; i < n; ++i) {
            p = putHex2(p, data[i]);
            *p++ = ' ';
        }
        *p++ = '\r';
        *p++ = '\n';
        out.put(line, static_cast<std::size_t>(p - line));
        pos += static_cast<int64_t>(n);
    }
}

}  // namespace zembo::formats
