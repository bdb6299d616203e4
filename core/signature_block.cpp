/*
 * Reads and writes the signature block laid out in the header. parseSignatureBlock reads through a
 * caller's byte reader outward from the magic at A, taking only the fields its type holds;
 * encodeSignatureBlock lays the same fields out in rising address order, starting below the magic
 * for type 7, and reports where the magic landed so the caller can place the bytes.
 */
#include "core/signature_block.h"

#include "core/processors.h"

namespace zembo {

namespace {

// The title from `adr` on; leaves `adr` just past its $00.
std::string readTitle(const SignatureByteAt& byteAt, int32_t& adr, int32_t end) {
    std::string title;
    int32_t b = 0;
    // A do-while, so the byte at `adr` is read even when `adr` already equals `end`; an over-long
    // title is still consumed up to its $00, only the kept text is cut.
    do {
        b = byteAt(adr);
        if (b != 0 && title.size() < kSignatureTitleMax) {
            title.push_back(static_cast<char>(b));
        }
        ++adr;
    } while (b != 0 && adr < end);
    return title;
}

void put(std::vector<uint8_t>& out, int32_t value) {
    out.push_back(static_cast<uint8_t>(value));
}

}  // namespace

std::optional<SignatureBlock> parseSignatureBlock(const SignatureByteAt& byteAt, int32_t A,
                                                  int32_t end) {
    if (byteAt(A) != kSignatureMagic || byteAt(A + 1) != kSignatureMagic2) {
        return std::nullopt;
    }
    SignatureBlock b;
    b.type = byteAt(A + 2);
    // A valid magic with an unknown type still yields a block, marked type 0, with no other field
    // read.
    if (b.type < 5 || b.type > 7) {
        b.type = 0;
        return b;
    }
    b.version = byteAt(A + 3);
    int32_t t = A + 4;
    if (b.type == 6) {
        b.processor = byteAt(A + 4);
        b.fuseLow = byteAt(A + 5);
        t = A + 6;
        // The AT90S parts have one fuse byte.
        if (!isClassic(b.processor)) {
            b.fuseHigh = byteAt(A + 6);
            b.fuseExtended = byteAt(A + 7);
            t = A + 8;
        }
    } else if (b.type == 7) {
        b.processor = byteAt(A + 4);
        b.fuseLow = byteAt(A + 5);
        b.fuseHigh = byteAt(A + 6);
        b.fuseExtended = byteAt(A + 7);
        t = A + 8;
        b.deviceType = byteAt(A - 1);
        b.versionMinor = byteAt(A - 2);
        b.baudRate = byteAt(A - 3);
        b.pageLength = byteAt(A - 4);
        b.dynamic = b.versionMinor > 0 || b.baudRate > 0 || b.pageLength > 0;
        // A static block has no times; what lies before it is the
        // application's.
        if (b.dynamic) {
            b.pageProgramTime = byteAt(A - 5);
            b.eraseTime = byteAt(A - 6);
        }
    }
    b.title = readTitle(byteAt, t, end);
    if (b.type == 6) {
        // `t` now stands just past the title's $00, or at `end` when none was found.
        b.cpuNumber = byteAt(t);
    }
    return b;
}

EncodedSignatureBlock encodeSignatureBlock(const SignatureBlock& block, int titleZeros) {
    EncodedSignatureBlock e;
    std::vector<uint8_t>& out = e.bytes;
    if (block.type == 7) {
        // Bytes go out in rising addresses, so the fields come in the reverse of the reader's A-1,
        // A-2, … order: two reserved zeros, erase time, page time, page length, baud code, minor
        // version.
        if (block.dynamic) {
            put(out, 0);
            put(out, 0);
            put(out, block.eraseTime);
            put(out, block.pageProgramTime);
            put(out, block.pageLength);
            put(out, block.baudRate);
            put(out, block.versionMinor);
        } else {
            // Three zeros at A-4..A-2, so the reader sees page length, baud code and minor version
            // all 0 and takes the block as static.
            put(out, 0);
            put(out, 0);
            put(out, 0);
        }
        put(out, block.deviceType);
    }
    e.magicAt = out.size();
    put(out, kSignatureMagic);
    put(out, kSignatureMagic2);
    put(out, block.type);
    put(out, block.version);
    if (block.type == 6 || block.type == 7) {
        put(out, block.processor);
        put(out, block.fuseLow);
        // Type 7 always carries three fuse bytes; type 6 only for a processor that isClassic()
        // rejects, as the reader expects.
        if (block.type == 7 || !isClassic(block.processor)) {
            put(out, block.fuseHigh);
            put(out, block.fuseExtended);
        }
    }
    // The title is written whole; only the reader cuts it at kSignatureTitleMax.
    for (const char c : block.title) {
        out.push_back(static_cast<uint8_t>(c));
    }
    for (int i = 0; i < titleZeros; ++i) {
        put(out, 0);
    }
    if (block.type == 6) {
        put(out, block.cpuNumber);
    }
    return e;
}

}  // namespace zembo
