// Intel HEX: the reader with its line-end probe, its two line modes and the
// scrambled variant; the writer with the fixed segment records for AVR-sized
// images and extended linear address records for everything else.

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "formats/codecs.h"
#include "formats/crypt.h"
#include "formats/hex_text.h"
#include "formats/rw_files.h"

namespace zembo::formats {

namespace {

// A scrambled line that does not decode has IntelCryptError; the original
// reader has no text for it.
constexpr std::array<std::string_view, 15> kSegmentRecords{
    ":020000021000EC", ":020000022000DC", ":020000023000CC", ":020000024000BC", ":020000025000AC",
    ":0200000260009C", ":0200000270008C", ":0200000280007C", ":0200000290006C", ":02000002A0005C",
    ":02000002B0004C", ":02000002C0003C", ":02000002D0002C", ":02000002E0001C", ":02000002F0000C"};

std::string lineMessage(Language language, Msg m, int64_t line) {
    return say(language, m, {std::to_string(line)});
}

// ":" LL AAAA TT data CC, CR LF.
void putRecord(TextOut& out, uint32_t address, uint32_t type, const uint8_t* data, std::size_t n) {
    char line[16 + 2 * 255];
    char* p = line;
    *p++ = ':';
    p = putHex2(p, static_cast<uint32_t>(n));
    p = putHex4(p, address);
    p = putHex2(p, type);
    uint32_t sum = static_cast<uint32_t>(n) + ((address >> 8) & 0xFF) + (address & 0xFF) + type;
    for (std::size_t i = 0; i < n; ++i) {
        p = putHex2(p, data[i]);
        sum += data[i];
    }
    p = putHex2(p, (0x100 - (sum & 0xFF)) & 0xFF);
    *p++ = '\r';
    *p++ = '\n';
    out.put(line, static_cast<std::size_t>(p - line));
}

// One record of the file, checked but not yet stored.
struct Record {
    bool skip = false;  // nothing to store: empty, end of file or a start address
    uint32_t count = 0;
    uint32_t address = 0;
    uint32_t type = 0;
    uint32_t base = 0;  // of a segment or linear address record
    std::array<uint8_t, 256> data{};
};

// Reads and checks the record on a line that starts with ':' into `r`
// (which may hold the line before's); the message for the first fault,
// nothing for a sound record.
std::optional<Msg> parseRecord(const std::string& line, Record& r) {
    r.skip = false;
    if (!hexField(line, 1, 2, r.count)) {
        return Msg::IntelCountError;
    }
    if (r.count == 0) {
        r.skip = true;
        return std::nullopt;
    }
    if (!hexField(line, 3, 4, r.address)) {
        return Msg::IntelAddressError;
    }
    uint32_t sum = r.count + (r.address >> 8) + (r.address & 0xFF);
    if (!hexField(line, 7, 2, r.type) || r.type >= 6) {
        return Msg::IntelTypeError;
    }
    sum += r.type;
    if (r.type == 3 || r.type == 5) {
        r.skip = true;
        return std::nullopt;
    }
    uint32_t fields = r.count;
    if (r.type == 0) {
        for (uint32_t i = 0; i < r.count; ++i) {
            uint32_t b = 0;
            if (!hexField(line, 9 + 2 * i, 2, b)) {
                return Msg::IntelDataError;
            }
            r.data[i] = static_cast<uint8_t>(b);
            sum += b;
        }
    } else if (r.type == 2 || r.type == 4) {
        if (!hexField(line, 9, 4, r.base)) {
            return r.type == 2 ? Msg::IntelSegmentError : Msg::IntelLinearError;
        }
        sum += (r.base >> 8) + (r.base & 0xFF);
        fields = 2;
    }
    uint32_t check = 0;
    if (!hexField(line, 9 + 2 * fields, 2, check)) {
        return Msg::IntelChecksumConvertError;
    }
    if (((sum + check) & 0xFF) != 0) {
        return Msg::IntelChecksumError;
    }
    return std::nullopt;
}

// The segment and linear address records' bases in force.
struct Bases {
    int64_t segment = 0;
    int64_t linear = 0;
};

void storeRecord(const Record& r, MemoryImage& image, Bases& bases) {
    if (r.skip) {
        return;
    }
    if (r.type == 0) {
        // The offset is not wrapped at 0xFFFF: a record may run on into
        // the next 64 KiB.
        const int64_t first = static_cast<int64_t>(r.address) + bases.segment + bases.linear;
        for (uint32_t i = 0; i < r.count; ++i) {
            storeByte(image, first + i, r.data[i]);
        }
    } else if (r.type == 2) {
        bases.segment = static_cast<int64_t>((r.base * 16) & 0xFFFFF);
    } else if (r.type == 4) {
        bases.linear = static_cast<int32_t>(r.base << 16);
    }
}

}  // namespace

std::string readIntelHex(MemoryImage& image, Language language, ByteSource& in) {
    image.clear();
    Bases bases;
    int64_t n = 0;
    bool crypt = false;
    std::unique_ptr<CryptKeys> keys;

    auto fail = [&](Msg m) {
        image.clear();
        return resultText(lineMessage(language, m, n));
    };

    LineReader reader(in, LineMode::LfDropControl);
    switch (reader.probeLineEnd()) {
        case LineReader::Probe::CrSeen:
            reader.setMode(LineMode::Whole);
            break;
        case LineReader::Probe::NoCr:
            break;
        case LineReader::Probe::Error:
            n = 1;
            return fail(Msg::IntelReadError);
    }

    std::string line;
    Record record;
    for (;;) {
        ++n;
        const LineReader::Status status = reader.next(line);
        if (status == LineReader::Status::End) {
            break;
        }
        if (status == LineReader::Status::Error) {
            return fail(Msg::IntelReadError);
        }
        if (n == 1 && line == kCryptMarker) {
            crypt = true;
            keys = std::make_unique<CryptKeys>();
            continue;
        }
        if (crypt && line.size() >= 4 && !keys->unscramble(line)) {
            return fail(Msg::IntelCryptError);
        }
        if (line.empty() || line[0] != ':') {
            continue;
        }
        if (const std::optional<Msg> error = parseRecord(line, record)) {
            return fail(*error);
        }
        // The record is stored only once it is known to be sound, so that
        // loading on top of an image keeps nothing of a faulty line.
        storeRecord(record, image, bases);
    }
    return {};
}

void emitIntelHex(const MemoryImage& image, TextOut& out) {
    const int64_t start = image.startAddress;
    const int64_t stop = image.endAddress;
    uint8_t data[16];
    // AVR-sized images get the records the box's tools have always read:
    // aligned records and the fixed segment records at each 64 KiB.
    const bool classic = start >= 0 && start < 0x10000 && start % 16 == 0 && stop < 0x100000;
    if (classic) {
        std::size_t segments = 0;
        for (int64_t pos = start; pos <= stop && out.ok();) {
            const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(16, stop - pos + 1));
            fetchBytes(image, pos, n, data);
            putRecord(out, static_cast<uint32_t>(pos) & 0xFFFF, 0, data, n);
            const int64_t last = pos + static_cast<int64_t>(n) - 1;
            if ((last & 0xFFFF) == 0xFFFF && segments < kSegmentRecords.size()) {
                out.put(kSegmentRecords[segments++]);
                out.put("\r\n", 2);
            }
            pos += static_cast<int64_t>(n);
        }
    } else {
        // Everything else: records never cross a 64 KiB boundary, and an
        // extended linear address record precedes each new 64 KiB.
        uint32_t upper = 0;
        for (int64_t pos = start; pos <= stop && out.ok();) {
            const uint32_t a = static_cast<uint32_t>(pos);
            if ((a >> 16) != upper) {
                upper = a >> 16;
                const uint8_t value[2] = {static_cast<uint8_t>(upper >> 8),
                                          static_cast<uint8_t>(upper)};
                putRecord(out, 0, 4, value, 2);
            }
            const int64_t room = 0x10000 - static_cast<int64_t>(a & 0xFFFF);
            const std::size_t n =
                static_cast<std::size_t>(std::min<int64_t>({16, stop - pos + 1, room}));
            fetchBytes(image, pos, n, data);
            putRecord(out, a & 0xFFFF, 0, data, n);
            pos += static_cast<int64_t>(n);
        }
    }
    out.put(":00000001FF\r\n");
}

std::string scrambleIntelHexText(std::string_view plain) {
    std::string result = std::string(kCryptMarker) + "\r\n";
    result.reserve(plain.size() + result.size());
    CryptKeys keys;
    std::string line;
    std::size_t pos = 0;
    while (pos < plain.size()) {
        std::size_t end = plain.find("\r\n", pos);
        if (end == std::string_view::npos) {
            end = plain.size();
        }
        line.assign(plain.substr(pos, end - pos));
        // The writer's lines are all longer than 3 characters and made of
        // ':' and hexadecimal digits, so every one is scrambled and none can
        // rise above code 255 or become a line end.
        if (line.size() >= 4) {
            keys.scramble(line);
        }
        result += line;
        result += "\r\n";
        pos = end + 2;
    }
    return result;
}

}  // namespace zembo::formats
