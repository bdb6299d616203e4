// Motorola S-records: one reader for S1, S2 and S3 records mixed, one writer
// with the record kind as parameter.

#include <algorithm>
#include <array>

#include "formats/codecs.h"
#include "formats/hex_text.h"

namespace zembo::formats {

// Reads S-record text into the image, checking each S1, S2 or S3 record whole before storing it.
// The first faulty record clears the image and returns its localized message, a read error gives a
// fixed English text, and the end of input gives an empty text.
std::string readMotorola(MemoryImage& image, Language language, ByteSource& in) {
    image.clear();
    auto fail = [&](Msg m) {
        image.clear();
        return say(language, m);
    };

    LineReader reader(in, LineMode::Whole);
    std::string line;
    std::array<uint8_t, 256> data{};
    for (;;) {
        const LineReader::Status status = reader.next(line);
        if (status == LineReader::Status::End) {
            break;
        }
        if (status == LineReader::Status::Error) {
            image.clear();
            return "File read error";
        }
        if (line.size() < 2 || line[0] != 'S' || line[1] < '1' || line[1] > '3') {
            continue;
        }
        const uint32_t sx = static_cast<uint32_t>(line[1] - '0');
        uint32_t count = 0;
        if (!hexField(line, 2, 2, count)) {
            return fail(Msg::MotorolaCountError);
        }
        // The count covers the sx + 1 address bytes, the data and one checksum byte, so a count of
        // at most sx + 2 holds no data and the record is skipped unchecked.
        if (count <= sx + 2) {
            continue;
        }
        const std::size_t addressDigits = 2 * (sx + 1);
        uint32_t address = 0;
        if (!hexField(line, 4, addressDigits, address)) {
            return fail(Msg::MotorolaAddressError);
        }
        // The address is unsigned: an S3 address with its top bit set lies
        // beyond the image like any other above 0xFFFFFF, and says so.
        if (address > static_cast<uint32_t>(MemoryImage::kLastAddress)) {
            return fail(Msg::MotorolaAddressTooBig);
        }
        uint32_t sum = count;
        for (std::size_t i = 0; i <= sx; ++i) {
            sum += (address >> (8 * i)) & 0xFF;
        }
        // Example: an S1 record with count 0x06 holds 6 - 1 - 2 = 3 data bytes at characters 8 to
        // 13, and its checksum sits at 2 * 6 + 2 = 14.
        const uint32_t bytes = count - sx - 2;
        for (uint32_t i = 0; i < bytes; ++i) {
            uint32_t b = 0;
            if (!hexField(line, 4 + addressDigits + 2 * i, 2, b)) {
                return fail(Msg::MotorolaDataError);
            }
            data[i] = static_cast<uint8_t>(b);
            sum += b;
        }
        uint32_t check = 0;
        // The checksum byte is the ones' complement of the low byte of count, address bytes and
        // data, so adding it gives 0xFF.
        if (!hexField(line, 2 * count + 2, 2, check) || ((sum + check) & 0xFF) != 0xFF) {
            return fail(Msg::MotorolaChecksumError);
        }
        // Storing waits for the checksum, so a rejected record writes nothing.
        for (uint32_t i = 0; i < bytes; ++i) {
            storeByte(image, static_cast<int64_t>(address) + i, data[i]);
        }
    }
    return {};
}

// Writes the start-to-end range as S1, S2 or S3 records of up to 32 bytes each, between a fixed S0
// header and a fixed S9 record; the loop stops once out reports a failure.
void emitMotorola(const MemoryImage& image, int32_t recordKind, TextOut& out) {
    const int64_t start = image.startAddress;
    const int64_t stop = image.endAddress;
    out.put("S001FE\r\n");
    uint8_t data[32];
    for (int64_t pos = start; pos <= stop && out.ok();) {
        const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(32, stop - pos + 1));
        fetchBytes(image, pos, n, data);
        // Example: a last S2 record of 6 bytes counts 6 + 3 address bytes + 1 checksum byte = 10.
        const uint32_t count = static_cast<uint32_t>(n) + static_cast<uint32_t>(recordKind) + 2;
        // S1 writes only the low 16 bits; S3 puts two zero digits before six, so its top address
        // byte is 0 and adds nothing to the sum.
        const uint32_t a = static_cast<uint32_t>(pos) & 0xFFFFFF;
        char line[16 + 64];
        char* p = line;
        *p++ = 'S';
        *p++ = static_cast<char>('0' + recordKind);
        p = putHex2(p, count);
        uint32_t sum = count;
        if (recordKind == 1) {
            p = putHex4(p, a & 0xFFFF);
            sum += ((a >> 8) & 0xFF) + (a & 0xFF);
        } else {
            if (recordKind == 3) {
                *p++ = '0';
                *p++ = '0';
            }
            p = putHex6(p, a);
            sum += ((a >> 16) & 0xFF) + ((a >> 8) & 0xFF) + (a & 0xFF);
        }
        for (std::size_t i = 0; i < n; ++i) {
            p = putHex2(p, data[i]);
            sum += data[i];
        }
        p = putHex2(p, 0xFF - (sum & 0xFF));
        *p++ = '\r';
        *p++ = '\n';
        out.put(line, static_cast<std::size_t>(p - line));
        pos += static_cast<int64_t>(n);
    }
    out.put("S9030000FC\r\n");
}

}  // namespace zembo::formats
