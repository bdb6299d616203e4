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
    static constexpr std::size_t DATARY_SIZE = 16777236;  // 16 MiB + 20
    static constexpr int32_t MAXRAMMEM = 0xFFFFFF;
    static constexpr int32_t NO_ADDRESS = 2147483647;

    // Allocates the buffer in the state INITMEMROUT leaves it in.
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
    int32_t MEMSTARTADR = NO_ADDRESS;
    int32_t MEMSTOPADR = 0;
    int32_t FIRSTDATADR = NO_ADDRESS;
    uint8_t DEFMEMDAT = 0xFF;
    bool CLRMEMFLG = true;
    // Bytes the readers were handed for addresses beyond 0..MAXRAMMEM since
    // the last clear. They are dropped as WRITEBYTE drops them; the count is
    // what lets a caller say that the image is not the whole file.
    int64_t bytesOutside = 0;

    // What GETDATAINFO found.
    std::string DATAINFO;
    std::string FILEINFO;
    int32_t SIGTYP = 0;
    int32_t ADRSIGNATUR = 0;
    int32_t PROZNUMMER = 0;
    int32_t PROZFUSEL = 0;
    int32_t PROZFUSEH = 0;
    int32_t PROZFUSEE = 0;
    int32_t APPCPUNR = 0;
    int32_t APPVERSNR = 0;
    int32_t MAINVERSNR = 0;
    int32_t GTYPNR = 0;
    int32_t APPVERSMIN = 0;
    int32_t APPBAUDRATE = 0;
    int32_t APPPAGELEN = 0;
    int32_t APPPGPRGTI = 0;
    int32_t APPERASETI = 0;

    void WRITEBYTE(int32_t ADR, int32_t B) {
        if (ADR < 0 || ADR > MAXRAMMEM) {
            return;
        }
        if (ADR > MEMSTOPADR) {
            MEMSTOPADR = ADR;
        }
        if (ADR < MEMSTARTADR) {
            MEMSTARTADR = ADR;
        }
        if (B < 0 || B > 255) {
            return;
        }
        if (B < 255 && ADR < FIRSTDATADR) {
            FIRSTDATADR = ADR;
        }
        if (ADR < realFirst_ || ADR > realLast_) {
            makeReal(ADR, ADR);
        }
        DATARY[static_cast<std::size_t>(ADR)] = static_cast<uint8_t>(B);
    }

    void READBYTE(int32_t ADR, int32_t& B) const { B = byteAt(ADR); }

    // READBYTE as a value, for code that reads many bytes.
    int32_t byteAt(int32_t ADR) const {
        if (ADR < 0 || ADR > MAXRAMMEM) {
            return 0;
        }
        if (ADR < realFirst_ || ADR > realLast_) {
            return fill_;
        }
        return DATARY[static_cast<std::size_t>(ADR)];
    }

    void CLEARMEM();
    void INITMEMROUT();
    void GETDATAINFO();

    // True when the image holds data (the main window's test).
    bool hasData() const { return MEMSTARTADR < MEMSTOPADR; }

    // Addresses first..first+n-1 (all within 0..MAXRAMMEM) into `dst`, for
    // bulk readers such as the file writers. Reading a const image writes
    // nothing, so a window may show an image while a command reads it.
    void copyBytes(int32_t first, std::size_t n, uint8_t* dst) const;

    // Direct view of addresses first..last (both within 0..MAXRAMMEM): the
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
    // Where GETDATAINFO's three searches end: the first $A5 $55 $05..$07
    // from MEMSTARTADR+1, $A5 $AA $55 and $A5 $AA $56 from address 1, each
    // up to MEMSTOPADR-2; -1 where there is none.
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
    std::unique_ptr<uint8_t[], Unmap> DATARY;
    int32_t realFirst_ = 1;
    int32_t realLast_ = 0;
    uint8_t fill_ = 0xFF;
};

}  // namespace zembo
