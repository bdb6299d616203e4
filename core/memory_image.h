#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/signature_block.h"

namespace zembo {

// The one buffer every image passes through, with the marks that say where it
// holds data and what was found in its signature block.
class MemoryImage {
  public:
    static constexpr std::size_t kBufferSize = 16777236;  // 16 MiB + 20
    static constexpr int32_t kLastAddress = 0xFFFFFF;
    static constexpr int32_t kNoAddress = 2147483647;

    // Allocates the buffer in the state initialize leaves it in.
    MemoryImage();
    MemoryImage(const MemoryImage&) = delete;
    MemoryImage& operator=(const MemoryImage&) = delete;
    // Moves take the buffer with every mark and data-info value, so a load
    // can fill a scratch image and hand it over only when it succeeded. The
    // image moved from reads as a fresh one and gets a buffer of its own on
    // its first write; an image moved into hands its old content to the
    // source instead (a swap), so nothing is freed on the way.
    MemoryImage(MemoryImage&& other) noexcept;
    MemoryImage& operator=(MemoryImage&& other) noexcept;
    friend void swap(MemoryImage& a, MemoryImage& b) noexcept;

    // Marks.
    int32_t startAddress = kNoAddress;
    int32_t endAddress = 0;
    int32_t firstDataAddress = kNoAddress;
    uint8_t fillByte = 0xFF;
    bool clearBeforeLoad = true;
    // Bytes the readers were handed for addresses beyond 0..kLastAddress since
    // the last clear. They are dropped as writeByte drops them; the count is
    // what lets a caller say that the image is not the whole file.
    int64_t bytesOutside = 0;

    // What findDataInfo found.
    std::string dataInfo;
    std::string fileInfo;
    int32_t signatureType = 0;
    int32_t signatureAddress = 0;
    int32_t signatureProcessor = 0;
    int32_t signatureFuseLow = 0;
    int32_t signatureFuseHigh = 0;
    int32_t signatureFuseExtended = 0;
    int32_t appCpuId = 0;
    int32_t appVersion = 0;
    int32_t mainVersion = 0;
    int32_t deviceType = 0;
    int32_t appMinVersion = 0;
    int32_t appBaudRate = 0;
    int32_t appPageLength = 0;
    int32_t appPageProgramTime = 0;
    int32_t appEraseTime = 0;

    void writeByte(int32_t address, int32_t B) {
        if (address < 0 || address > kLastAddress) {
            return;
        }
        if (address > endAddress) {
            endAddress = address;
        }
        if (address < startAddress) {
            startAddress = address;
        }
        if (B < 0 || B > 255) {
            return;
        }
        if (B < 255 && address < firstDataAddress) {
            firstDataAddress = address;
        }
        if (address < realFirst_ || address > realLast_) {
            makeReal(address, address);
        }
        buffer_[static_cast<std::size_t>(address)] = static_cast<uint8_t>(B);
    }

    void readByte(int32_t address, int32_t& B) const { B = byteAt(address); }

    // readByte as a value, for code that reads many bytes.
    int32_t byteAt(int32_t address) const {
        if (address < 0 || address > kLastAddress) {
            return 0;
        }
        if (address < realFirst_ || address > realLast_) {
            return fill_;
        }
        return buffer_[static_cast<std::size_t>(address)];
    }

    void clear();
    void initialize();
    void findDataInfo();

    // True when the image holds data (the main window's test).
    bool hasData() const { return startAddress < endAddress; }

    // Addresses first..first+n-1 (all within 0..kLastAddress) into `dst`, for
    // bulk readers such as the file writers. Reading a const image writes
    // nothing, so a window may show an image while a command reads it.
    void copyBytes(int32_t first, std::size_t n, uint8_t* dst) const;

    // Direct view of addresses first..last (both within 0..kLastAddress): the
    // returned pointer is the byte at `first`. Lays the fill byte down in
    // the buffer where none is yet, hence not for const images.
    const uint8_t* bytes(int32_t first, int32_t last);

  private:
    struct Unmap {
        void operator()(uint8_t* p) const;
    };
    struct NoBuffer {};
    explicit MemoryImage(NoBuffer);

    void resetAppValues();
    // Where findDataInfo's three searches end: the first $A5 $55 $05..$07
    // from startAddress+1, $A5 $AA $55 and $A5 $AA $56 from address 1, each
    // up to endAddress-2; -1 where there is none.
    struct MarkerHits {
        bool searched = false;  // the block search tested a position at all
        int64_t last = 0;       // the last position it tests
        int64_t block = -1;
        int64_t version = -1;
        int64_t main = -1;
    };
    MarkerHits findMarkers();
    // Sets the data-info values from a block found at A.
    void takeBlock(const SignatureBlock& block, int32_t A);
    // Gives addresses first..last their real content in the buffer.
    void makeReal(int32_t first, int32_t last);

    // Clearing 16 MiB on every load costs more than most loads, so a clear
    // only records the fill byte: addresses outside realFirst_..realLast_
    // hold fill_, and the buffer gets the fill byte only where data arrives.
    // Null only in an image moved from, until its first write.
    std::unique_ptr<uint8_t[], Unmap> buffer_;
    int32_t realFirst_ = 1;
    int32_t realLast_ = 0;
    uint8_t fill_ = 0xFF;
};

}  // namespace zembo
