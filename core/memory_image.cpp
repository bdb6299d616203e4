#include "core/memory_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/image_memory.h"
#include "core/signature_block.h"

namespace zembo {

namespace {

constexpr uint8_t kMarker = 0xA5;

std::string cut255(std::string s) {
    if (s.size() > 255) {
        s.resize(255);
    }
    return s;
}

std::string fileInfoFrom(const std::string& title) {
    return (title + std::string(20, ' ')).substr(0, 20);
}

}  // namespace

void MemoryImage::Unmap::operator()(uint8_t* p) const {
    releaseImageMemory(p, kBufferSize);
}

MemoryImage::MemoryImage() : buffer_(reserveImageMemory(kBufferSize)) {
    initialize();
}

MemoryImage::MemoryImage(NoBuffer) {
    initialize();
}

MemoryImage::MemoryImage(MemoryImage&& other) noexcept : MemoryImage(NoBuffer{}) {
    swap(*this, other);
}

MemoryImage& MemoryImage::operator=(MemoryImage&& other) noexcept {
    swap(*this, other);
    return *this;
}

void swap(MemoryImage& a, MemoryImage& b) noexcept {
    using std::swap;
    swap(a.startAddress, b.startAddress);
    swap(a.endAddress, b.endAddress);
    swap(a.firstDataAddress, b.firstDataAddress);
    swap(a.fillByte, b.fillByte);
    swap(a.clearBeforeLoad, b.clearBeforeLoad);
    swap(a.bytesOutside, b.bytesOutside);
    swap(a.dataInfo, b.dataInfo);
    swap(a.fileInfo, b.fileInfo);
    swap(a.signatureType, b.signatureType);
    swap(a.signatureAddress, b.signatureAddress);
    swap(a.signatureProcessor, b.signatureProcessor);
    swap(a.signatureFuseLow, b.signatureFuseLow);
    swap(a.signatureFuseHigh, b.signatureFuseHigh);
    swap(a.signatureFuseExtended, b.signatureFuseExtended);
    swap(a.appCpuId, b.appCpuId);
    swap(a.appVersion, b.appVersion);
    swap(a.mainVersion, b.mainVersion);
    swap(a.deviceType, b.deviceType);
    swap(a.appMinVersion, b.appMinVersion);
    swap(a.appBaudRate, b.appBaudRate);
    swap(a.appPageLength, b.appPageLength);
    swap(a.appPageProgramTime, b.appPageProgramTime);
    swap(a.appEraseTime, b.appEraseTime);
    swap(a.buffer_, b.buffer_);
    swap(a.realFirst_, b.realFirst_);
    swap(a.realLast_, b.realLast_);
    swap(a.fill_, b.fill_);
}

void MemoryImage::makeReal(int32_t first, int32_t last) {
    if (!buffer_) {
        buffer_.reset(reserveImageMemory(kBufferSize));
    }
    // Readers store byte after byte, so the real range grows in whole blocks
    // rather than one byte per call.
    constexpr int32_t kBlock = 0x10000;
    uint8_t* base = buffer_.get();
    if (realFirst_ > realLast_) {
        realFirst_ = first & ~(kBlock - 1);
        realLast_ = std::min(last | (kBlock - 1), kLastAddress);
        std::memset(base + realFirst_, fill_, static_cast<std::size_t>(realLast_ - realFirst_) + 1);
        return;
    }
    if (first < realFirst_) {
        const int32_t from = std::min(first, std::max(realFirst_ - kBlock, 0));
        std::memset(base + from, fill_, static_cast<std::size_t>(realFirst_ - from));
        realFirst_ = from;
    }
    if (last > realLast_) {
        const int32_t to = std::max(last, std::min(realLast_ + kBlock, kLastAddress));
        std::memset(base + realLast_ + 1, fill_, static_cast<std::size_t>(to - realLast_));
        realLast_ = to;
    }
}

void MemoryImage::copyBytes(int32_t first, std::size_t n, uint8_t* dst) const {
    // The part inside the real range comes from the buffer, the rest is the
    // fill byte; the buffer is only read.
    const int64_t lo = first;
    const int64_t hi = lo + static_cast<int64_t>(n);  // one past the last
    const int64_t realLo = std::max<int64_t>(lo, realFirst_);
    const int64_t realHi = std::min<int64_t>(hi, static_cast<int64_t>(realLast_) + 1);
    if (realLo >= realHi) {
        std::memset(dst, fill_, n);
        return;
    }
    std::memset(dst, fill_, static_cast<std::size_t>(realLo - lo));
    std::memcpy(dst + (realLo - lo), buffer_.get() + realLo,
                static_cast<std::size_t>(realHi - realLo));
    std::memset(dst + (realHi - lo), fill_, static_cast<std::size_t>(hi - realHi));
}

const uint8_t* MemoryImage::bytes(int32_t first, int32_t last) {
    last = std::max(first, last);
    if (first < realFirst_ || last > realLast_) {
        makeReal(first, last);
    }
    return buffer_.get() + first;
}

void MemoryImage::resetAppValues() {
    signatureProcessor = signatureFuseLow = signatureFuseHigh = signatureFuseExtended = 0;
    deviceType = appVersion = appCpuId = 0;
    appMinVersion = appBaudRate = appPageLength = appPageProgramTime = appEraseTime = 0;
}

void MemoryImage::clear() {
    if (!clearBeforeLoad) {
        return;
    }
    fill_ = fillByte;
    realFirst_ = 1;
    realLast_ = 0;
    startAddress = kNoAddress;
    firstDataAddress = kNoAddress;
    endAddress = 0;
    bytesOutside = 0;
    resetAppValues();
}

void MemoryImage::initialize() {
    fillByte = 0xFF;
    clearBeforeLoad = true;
    clear();
}

MemoryImage::MarkerHits MemoryImage::findMarkers() {
    // The block search tests startAddress+1 .. endAddress-2, the two marker
    // searches 1 .. endAddress-2, each keeping its first match. All three
    // look for the same first byte, so one memchr pass over the wider range
    // serves them; it stops as soon as every search has its answer.
    MarkerHits hits;
    hits.last = static_cast<int64_t>(endAddress) - 2;
    const int64_t sigFirst = static_cast<int64_t>(startAddress) + 1;
    hits.searched = sigFirst <= hits.last;
    int64_t lo = std::max<int64_t>(0, std::min<int64_t>(1, sigFirst));
    int64_t hi = std::min<int64_t>(hits.last, kLastAddress);
    if (fill_ != kMarker) {
        // The fill byte outside the real range cannot start a match.
        lo = std::max<int64_t>(lo, realFirst_);
        hi = std::min<int64_t>(hi, realLast_);
    } else if (lo <= hi) {
        makeReal(static_cast<int32_t>(lo), static_cast<int32_t>(hi));
    }
    const uint8_t* base = buffer_.get();
    int64_t p = lo;
    while (p <= hi) {
        const void* hit = std::memchr(base + p, kMarker, static_cast<std::size_t>(hi - p + 1));
        if (hit == nullptr) {
            break;
        }
        p = static_cast<const uint8_t*>(hit) - base;
        const int32_t a = static_cast<int32_t>(p);
        const int32_t b1 = byteAt(a + 1);
        const int32_t b2 = byteAt(a + 2);
        if (hits.block < 0 && hits.searched && p >= sigFirst && b1 == 0x55 && b2 >= 5 && b2 <= 7) {
            hits.block = p;
        }
        if (p >= 1 && b1 == 0xAA) {
            if (hits.version < 0 && b2 == 0x55) {
                hits.version = p;
            }
            if (hits.main < 0 && b2 == 0x56) {
                hits.main = p;
            }
        }
        if ((hits.block >= 0 || !hits.searched) && hits.version >= 0 && hits.main >= 0) {
            break;
        }
        ++p;
    }
    return hits;
}

void MemoryImage::takeBlock(const SignatureBlock& block, int32_t A) {
    signatureType = block.type;
    if (block.type == 0) {
        return;
    }
    const std::string vers = "  <Vers.: " + std::to_string(block.version);
    if (block.type == 5) {
        // The title only; fileInfo keeps the previous one.
        dataInfo = cut255(block.title + vers + " >");
        return;
    }
    fileInfo = fileInfoFrom(block.title);
    std::string text = block.title + vers;
    if (block.versionMinor > 0) {
        text += '.';
        text += std::to_string(block.versionMinor);
    }
    dataInfo = cut255(text + " >");
    signatureProcessor = block.processor;
    signatureFuseLow = block.fuseLow;
    signatureFuseHigh = block.fuseHigh;
    signatureFuseExtended = block.fuseExtended;
    appVersion = block.version;
    mainVersion = block.version;
    deviceType = block.deviceType;
    if (block.type == 6) {
        appCpuId = block.cpuNumber;
        return;
    }
    signatureAddress = A;
    appCpuId = block.processor;
    appMinVersion = block.versionMinor;
    appBaudRate = block.baudRate;
    appPageLength = block.pageLength;
    appPageProgramTime = block.pageProgramTime;
    appEraseTime = block.eraseTime;
}

void MemoryImage::findDataInfo() {
    dataInfo.clear();
    signatureProcessor = signatureFuseLow = signatureFuseHigh = signatureFuseExtended = -1;
    deviceType = appVersion = appCpuId = -1;
    appMinVersion = appBaudRate = appPageLength = appPageProgramTime = appEraseTime = 0;
    signatureAddress = 0;

    const MarkerHits hits = findMarkers();
    // The block is evaluated at the search's last position: the match, else
    // the last position tested. An image of three bytes or fewer tests no
    // position, and a block at its very first byte is no more found than in
    // a larger image: there is nothing to evaluate.
    if (hits.searched) {
        const int32_t A = static_cast<int32_t>(hits.block >= 0 ? hits.block : hits.last);
        const auto at = [this](int32_t adr) { return byteAt(adr); };
        if (const std::optional<SignatureBlock> block = parseSignatureBlock(at, A, endAddress)) {
            takeBlock(*block, A);
        }
    }

    // The markers override whatever the block said.
    if (hits.version >= 0) {
        appVersion = byteAt(static_cast<int32_t>(hits.version) + 3);
    }
    if (hits.main >= 0) {
        mainVersion = byteAt(static_cast<int32_t>(hits.main) + 6);
        deviceType = byteAt(static_cast<int32_t>(hits.main) + 7);
    }
}

}  // namespace zembo
