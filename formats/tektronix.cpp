// Tektronix hex, standard and extended. Both checksums are sums of digit
// values, not of bytes.

#include <algorithm>
#include <array>
#include <optional>

#include "formats/codecs.h"
#include "formats/hex_text.h"

namespace zembo::formats {

namespace {

// Adds the value of each hexadecimal digit; other characters add nothing. Example: "100003" sums
// to 1 + 3 = 4.
uint32_t digitSum(std::string_view s) {
    uint32_t sum = 0;
    for (char c : s) {
        const int d = hexDigit(c);
        if (d > 0) {
            sum += static_cast<uint32_t>(d);
        }
    }
    return sum;
}

// Runs a reader's line loop; `record` handles one line and returns a
// message or nothing.
template <typename Record>
std::string readLines(MemoryImage& image, Language language, ByteSource& in, Record record) {
    // The end of input is success. A read error returns a fixed English text, and a record's
    // message returns its localized text; both clear the image first.
    image.clear();
    LineReader reader(in, LineMode::Whole);
    std::string line;
    for (;;) {
        const LineReader::Status status = reader.next(line);
        if (status == LineReader::Status::End) {
            return {};
        }
        if (status == LineReader::Status::Error) {
            image.clear();
            return "File read error";
        }
        if (const std::optional<Msg> m = record(line)) {
            image.clear();
            return say(language, *m);
        }
    }
}

}  // namespace

// A line is '/', four address digits, two count digits, a two-digit header checksum, the data, and
// a two-digit data checksum. Lines not starting with '/' are skipped.
std::string readTektronix(MemoryImage& image, Language language, ByteSource& in) {
    std::array<uint8_t, 256> data{};
    return readLines(image, language, in, [&](const std::string& line) -> std::optional<Msg> {
        if (line.empty() || line[0] != '/') {
            return std::nullopt;
        }
        uint32_t count = 0;
        // The count is read first, so a zero-count line, such as the writer's closing "/00000000",
        // is skipped without its other fields being checked.
        if (!hexField(line, 5, 2, count)) {
            return Msg::TekCountError;
        }
        if (count < 1) {
            return std::nullopt;
        }
        uint32_t address = 0;
        if (!hexField(line, 1, 4, address)) {
            return Msg::TekAddressError;
        }
        uint32_t headerSum = 0;
        // Example: "/100003..." has address 1000 and count 03; the digits "100003" sum to 4, so
        // the header checksum must read 04.
        if (!hexField(line, 7, 2, headerSum) ||
            headerSum != (digitSum(std::string_view(line).substr(1, 6)) & 0xFF)) {
            return Msg::TekAddressSumError;
        }
        uint32_t sum = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t b = 0;
            if (!hexField(line, 9 + 2 * i, 2, b)) {
                return Msg::TekDataError;
            }
            data[i] = static_cast<uint8_t>(b);
            sum += nibbleSum(b);
        }
        uint32_t check = 0;
        // The data checksum follows the data; with count 3, it is at characters 15 and 16.
        if (!hexField(line, 9 + 2 * count, 2, check) || check != (sum & 0xFF)) {
            return Msg::TekChecksumError;
        }
        for (uint32_t i = 0; i < count; ++i) {
            storeByte(image, static_cast<int64_t>(address) + i, data[i]);
        }
        return std::nullopt;
    });
}

// A line is '%', a two-digit length, a type digit, a two-digit checksum, one digit giving the
// address length, the address, and the data. Only type 6 lines are read; all others are skipped.
std::string readTektronixExt(MemoryImage& image, Language language, ByteSource& in) {
    // A length byte of at most 0xFF holds at most 124 data bytes.
    std::array<uint8_t, 128> data{};
    return readLines(image, language, in, [&](const std::string& line) -> std::optional<Msg> {
        if (line.size() < 4 || line[0] != '%' || line[3] != '6') {
            return std::nullopt;
        }
        uint32_t length = 0;
        if (!hexField(line, 1, 2, length)) {
            return Msg::TekCountError;
        }
        if (length < 1) {
            return std::nullopt;
        }
        uint32_t digits = 0;
        uint64_t address = 0;
        // Every digit of the address counts; an address beyond the image
        // is refused rather than folded into the first megabyte.
        if (!hexField(line, 6, 1, digits) || digits == 0 || !hexField(line, 7, digits, address) ||
            address > static_cast<uint64_t>(MemoryImage::kLastAddress)) {
            return Msg::TekAddressError;
        }
        uint32_t check = 0;
        // A line whose last character is not a hexadecimal digit is refused with the checksum
        // message.
        if (!hexField(line, 4, 2, check) || hexDigit(line.back()) < 0) {
            return Msg::TekExtChecksumError;
        }
        const std::string_view v(line);
        // The sum skips only the checksum characters 4 and 5. It covers the length and type, then
        // everything from the address-length digit to the end of the line.
        const uint32_t sum = digitSum(v.substr(1, 3)) + digitSum(v.substr(6));
        if (check != (sum & 0xFF)) {
            return Msg::TekExtChecksumError;
        }
        // The whole line is checked before any of it is stored: with
        // clearing off, a faulty line must leave the image as it was.
        const int64_t bytes = (static_cast<int64_t>(length) - digits - 6) / 2;
        for (int64_t i = 0; i < bytes; ++i) {
            uint32_t b = 0;
            if (!hexField(line, 7 + digits + 2 * static_cast<std::size_t>(i), 2, b)) {
                return Msg::TekDataError;
            }
            data[static_cast<std::size_t>(i)] = static_cast<uint8_t>(b);
        }
        for (int64_t i = 0; i < bytes; ++i) {
            storeByte(image, static_cast<int64_t>(address) + i, data[static_cast<std::size_t>(i)]);
        }
        return std::nullopt;
    });
}

// Writes records of up to 32 bytes with 16-bit addresses, then the zero-count line that the reader
// skips; the loop stops once out reports a failure.
void emitTektronix(const MemoryImage& image, TextOut& out) {
    const int64_t start = image.startAddress;
    const int64_t stop = image.endAddress;
    uint8_t data[32];
    for (int64_t pos = start; pos <= stop && out.ok();) {
        const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(32, stop - pos + 1));
        fetchBytes(image, pos, n, data);
        const uint32_t a = static_cast<uint32_t>(pos) & 0xFFFF;
        char line[16 + 64];
        char* p = line;
        *p++ = '/';
        p = putHex4(p, a);
        p = putHex2(p, static_cast<uint32_t>(n));
        // The reader compares this byte with the digit sum of the four address digits and two
        // count digits.
        p = putHex2(
            p,
            (nibbleSum(a >> 8) + nibbleSum(a & 0xFF) + nibbleSum(static_cast<uint32_t>(n))) & 0xFF);
        uint32_t sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            p = putHex2(p, data[i]);
            sum += nibbleSum(data[i]);
        }
        p = putHex2(p, sum & 0xFF);
        *p++ = '\r';
        *p++ = '\n';
        out.put(line, static_cast<std::size_t>(p - line));
        pos += static_cast<int64_t>(n);
    }
    out.put("/00000000\r\n");
}

void emitTektronixExt(const MemoryImage& image, TextOut& out) {
    const int64_t start = image.startAddress;
    const int64_t stop = image.endAddress;
    uint8_t data[32];
    for (int64_t pos = start; pos <= stop && out.ok();) {
        const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(32, stop - pos + 1));
        fetchBytes(image, pos, n, data);
        // The length is 6 fixed characters plus 8 address digits plus two per byte; 32 bytes give
        // 14 + 64 = 78.
        const uint32_t length = 14 + 2 * static_cast<uint32_t>(n);
        const uint32_t a = static_cast<uint32_t>(pos) & 0xFFFFFF;
        // The 6 and 8 are the digit values of the type digit and of the address-length digit
        // written below; the two zero address digits add nothing.
        uint32_t sum = nibbleSum(length) + 6 + 8 + nibbleSum(a >> 16) + nibbleSum((a >> 8) & 0xFF) +
                       nibbleSum(a & 0xFF);
        for (std::size_t i = 0; i < n; ++i) {
            sum += nibbleSum(data[i]);
        }
        char line[24 + 64];
        char* p = line;
        *p++ = '%';
        p = putHex2(p, length);
        *p++ = '6';
        p = putHex2(p, sum & 0xFF);
        *p++ = '8';
        *p++ = '0';
        *p++ = '0';
        p = putHex6(p, a);
        for (std::size_t i = 0; i < n; ++i) {
            p = putHex2(p, data[i]);
        }
        *p++ = '\r';
        *p++ = '\n';
        out.put(line, static_cast<std::size_t>(p - line));
        pos += static_cast<int64_t>(n);
    }
}

}  // namespace zembo::formats
