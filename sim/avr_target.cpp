/*
 * Models an AVR target's serial programming interface as a byte-level state machine. execute()
 * echoes each instruction and dispatches on its first byte to helpers that read or change the
 * flash, the page buffer, the EEPROM, the fuse bytes and the lock byte, all held as members, with
 * the memories starting erased as 0xFF. Parts below kMegaFirst change flash at each load. Paged
 * parts collect loads in pageBuffer_ until 0x4C writes them. Flash writes only clear bits, so only
 * chipErase() sets them back. Timing comes back through Transfer::busy, and only the EEPROM keeps
 * any of it, and only when real times are on.
 */
#include "sim/avr_target.h"

#include <algorithm>

#include "core/chip_memories.h"
#include "core/processors.h"

namespace zembo::sim {

namespace {

// Pairs a catalogue processor code with the three bytes the 0x30 instruction returns for indices 0
// to 2.
struct SignatureEntry {
    int32_t code;
    std::array<uint8_t, 3> bytes;
};

// Taken from the processors' data sheets. The kAT89S8252 is an 8051 and has
// only two signature bytes; the third reads as erased.
constexpr SignatureEntry kSignatures[] = {
    {kAT89S8252, {0x1E, 0x72, 0xFF}},  {kAT90S1200, {0x1E, 0x90, 0x01}},
    {kAT90S2313, {0x1E, 0x91, 0x01}},  {kAT90S2323, {0x1E, 0x91, 0x02}},
    {kAT90S4414, {0x1E, 0x92, 0x01}},  {kAT90S8515, {0x1E, 0x93, 0x01}},
    {kAT90S4433, {0x1E, 0x92, 0x03}},  {kAT90S8535, {0x1E, 0x93, 0x03}},
    {kATmega8, {0x1E, 0x93, 0x07}},    {kATmega16, {0x1E, 0x94, 0x03}},
    {kATmega8515, {0x1E, 0x93, 0x06}}, {kATmega32, {0x1E, 0x95, 0x02}},
    {kATmega64, {0x1E, 0x96, 0x02}},   {kATmega128, {0x1E, 0x97, 0x02}},
    {kATmega103, {0x1E, 0x97, 0x01}},  {kATmega161, {0x1E, 0x94, 0x01}},
    {kATmega323, {0x1E, 0x95, 0x01}},  {kAT90PWM3, {0x1E, 0x93, 0x81}},
    {kAT90PWM316, {0x1E, 0x94, 0x83}}, {kATmega164, {0x1E, 0x94, 0x0A}},
    {kATmega324, {0x1E, 0x95, 0x08}},  {kAT90CAN128, {0x1E, 0x97, 0x81}},
    {kATmega328, {0x1E, 0x95, 0x14}},  {kATtiny2313, {0x1E, 0x91, 0x0A}},
    {kATtiny13, {0x1E, 0x90, 0x07}},   {kATtiny45, {0x1E, 0x92, 0x06}},
    {kATtiny25, {0x1E, 0x91, 0x08}},   {kATtiny44, {0x1E, 0x92, 0x07}},
    {kATtiny24, {0x1E, 0x91, 0x0B}},
};

// Times of the real parts (data sheet maxima, rounded).
constexpr Micros kPageWrite = 4500;
constexpr Micros kByteWriteClassic = 4000;
constexpr Micros kChipEraseMega = 9000;
constexpr Micros kChipEraseClassic = 18000;
constexpr Micros kFuseWrite = 4500;

// tWD_EEPROM of the data sheets; the older ATmega parts take up to 9 ms.
Micros eepromWriteTime(int32_t code) {
    // Any code not listed falls to the 9000 µs default, so kATmega16 gets 9000 while kATtiny13
    // gets 4000.
    switch (code) {
        case kATmega328:
        case kATmega164:
        case kATmega324:
        case kAT90CAN128:
        case kAT90PWM3:
        case kAT90PWM316:
            return 3600;
        case kATtiny2313:
        case kATtiny13:
        case kATtiny24:
        case kATtiny25:
        case kATtiny44:
        case kATtiny45:
            return 4000;
        default:
            return 9000;
    }
}

}  // namespace

// Linear search where the first entry with a matching code wins; a code absent from the table
// yields nullopt, which execute() answers as 0xFF.
std::optional<std::array<uint8_t, 3>> avrSignature(int32_t code) {
    for (const auto& entry : kSignatures) {
        if (entry.code == code) {
            return entry.bytes;
        }
    }
    return std::nullopt;
}

// Members initialise in declaration order, so pageBytes_ is set before pageBuffer_ sizes itself
// from it.
AvrTarget::AvrTarget(int32_t processor)
    : processor_(processor),
      pageBytes_(static_cast<uint32_t>(pageBytesOf(processor))),
      flash_(static_cast<std::size_t>(flashBytesOf(processor)), 0xFF),
      pageBuffer_(pageBytes_, 0xFF) {
    // The EEPROM stays empty unless the catalogue knows the chip and it is paged, which turns
    // accessEeprom() into a no-op for classic parts.
    if (const ChipMemories* chip = chipMemories(processor); chip && processor >= kMegaFirst) {
        eeprom_.assign(chip->eepromBytes, 0xFF);
    }
}

// A fuse bit counts as programmed when it reads 0. With no catalogue entry, or no EESAVE bit
// described, the answer is false and a chip erase clears the EEPROM.
bool AvrTarget::eesaveProgrammed() const {
    const ChipMemories* chip = chipMemories(processor_);
    const FuseBit* bit = chip ? findBit(*chip, "EESAVE") : nullptr;
    if (!bit) {
        return false;
    }
    // Any location other than Low or High is taken as the extended fuse byte.
    const uint8_t value = bit->byte == FuseByte::Low    ? fuseLow
                          : bit->byte == FuseByte::High ? fuseHigh
                                                        : fuseExt;
    return (value & bit->mask) == 0;
}

bool AvrTarget::pageProgrammed() const {
    return processor_ >= kMegaFirst;
}

uint32_t AvrTarget::flashIndex(uint32_t wordAddress, bool high) const {
    // Address bits beyond the flash are not decoded: the address wraps.
    const uint32_t byteAddress = wordAddress * 2 + (high ? 1 : 0);
    // Example: with 32768 bytes of flash, word 0x4001 high gives byte 32771, which wraps to 3. The
    // empty test only avoids a modulo by zero, because execute() returns before any access when
    // flash is empty.
    return flash_.empty() ? 0 : byteAddress % static_cast<uint32_t>(flash_.size());
}

uint16_t AvrTarget::pageWordAddress(uint32_t byteAddress) const {
    // Rounds down to the page start, then halves it. With 128-byte pages, byte 300 gives start 256
    // and word 128.
    const uint32_t pageStart = byteAddress - byteAddress % pageBytes_;
    return static_cast<uint16_t>(pageStart / 2);
}

// Flash, the pending page buffer and the lock byte return to erased, and so does the EEPROM unless
// EESAVE is programmed. The fuses are kept, and every erase is counted.
void AvrTarget::chipErase() {
    std::fill(flash_.begin(), flash_.end(), 0xFF);
    std::fill(pageBuffer_.begin(), pageBuffer_.end(), 0xFF);
    if (!eesaveProgrammed()) {
        std::fill(eeprom_.begin(), eeprom_.end(), 0xFF);
    }
    lock = 0xFF;
    ++eraseCount;
    written = true;
}

void AvrTarget::eraseOrWriteFusesAndLock(const std::array<uint8_t, 4>& in, bool classic,
                                         Transfer& t) {
    // The branches are tested in this order. Any second byte from 0x80 to 0x9F erases, and a
    // second byte matching no branch changes nothing and leaves busy at 0.
    if ((in[1] & 0xE0) == 0x80) {
        chipErase();
        t.busy = classic ? kChipEraseClassic : kChipEraseMega;
    } else if (!classic && in[1] == 0xE0) {
        // ANDing means lock bits can only be programmed here; only a chip erase sets lock back to
        // 0xFF.
        lock &= in[3];
        written = true;
        t.busy = kFuseWrite;
    } else if (classic && (in[1] & 0xF9) == 0xF9) {
        // AT90S: LB1 sits in bit 2 of byte 2, LB2 in bit 1.
        const uint8_t lb1 = (in[1] >> 2) & 1;
        const uint8_t lb2 = (in[1] >> 1) & 1;
        // Example: second byte 0xFD gives lb1 = 1 and lb2 = 0, so lock is ANDed with 0xFD and only
        // LB2 becomes programmed; 0xF9 programs both. Bits above LB1 and LB2 are kept.
        lock &= static_cast<uint8_t>(0xFC | lb1 | (lb2 << 1));
        written = true;
        t.busy = kFuseWrite;
    } else if (!classic && in[1] == 0xA0) {
        // Unlike the lock write, a fuse write replaces the whole byte, so its bits can return to 1
        // without an erase.
        fuseLow = in[3];
        written = true;
        t.busy = kFuseWrite;
    } else if (!classic && in[1] == 0xA8) {
        fuseHigh = in[3];
        written = true;
        t.busy = kFuseWrite;
    } else if (!classic && in[1] == 0xA4 && hasExtendedFuse(processor_)) {
        fuseExt = in[3];
        written = true;
        t.busy = kFuseWrite;
    }
}

// Classic parts write the byte at once; paged parts collect it in the page
// buffer until the page write.
void AvrTarget::loadFlashByte(const std::array<uint8_t, 4>& in, uint32_t word, bool classic,
                              Transfer& t) {
    // 0x48 carries the high byte of the word and 0x40 the low byte.
    const bool high = in[0] == 0x48;
    if (classic) {
        if (!programmingLocked()) {
            // A locked classic part drops the data but still reports the byte-write time.
            flash_[flashIndex(word, high)] &= in[3];
            written = true;
        }
        t.busy = kByteWriteClassic;
    } else {
        const uint32_t pageWords = pageBytes_ / 2;
        // The buffer takes the value outright, so a second load to the same spot replaces it, and
        // it fills even on a locked part. Example: 64-byte pages hold 32 words, so word 37 high
        // lands at (37 % 32) * 2 + 1 = 11.
        pageBuffer_[(word % pageWords) * 2 + (high ? 1 : 0)] = in[3];
    }
}

void AvrTarget::writeFlashPage(uint32_t word, bool classic, Transfer& t) {
    // Classic parts know no page write: the instruction does nothing and reports no busy time.
    if (!classic) {
        if (!programmingLocked()) {
            written = true;
            // Example: with 64-byte pages, word 37 rounds down to page word 32, which is byte 64.
            // The modulo below wraps a page that runs past the end of flash.
            const uint32_t start = flashIndex(word - word % (pageBytes_ / 2), false);
            for (uint32_t i = 0; i < pageBytes_; ++i) {
                flash_[(start + i) % flash_.size()] &= pageBuffer_[i];
            }
        }
        // The buffer is emptied even when the write was locked out, so the next page starts from
        // erased bytes.
        std::fill(pageBuffer_.begin(), pageBuffer_.end(), 0xFF);
        t.busy = kPageWrite;
    }
}

void AvrTarget::accessEeprom(const std::array<uint8_t, 4>& in, uint32_t word, bool classic,
                             Micros now, Transfer& t) {
    // Here the fourth reply byte keeps the echo of the third instruction byte.
    if (eeprom_.empty() || classic) {
        return;
    }
    // The address wraps at the EEPROM size. Example: 512 bytes and word 0x0305 (773) give 261.
    const uint32_t a = word % static_cast<uint32_t>(eeprom_.size());
    // eepromBusyUntil_ only advances when real times are on, so without them the EEPROM is never
    // busy.
    const bool busy = now < eepromBusyUntil_;
    // 0xA0 reads and 0xC0 writes. Because the lock test comes first, a reading-locked chip answers
    // 0x00 even mid-write. A write that arrives during a cycle, or on a programming-locked chip,
    // is dropped with no busy time.
    if (in[0] == 0xA0) {
        // While a byte is being written the chip answers 0xFF for it
        // (the data sheets' polling rule) and nothing useful for others.
        t.out[3] = readingLocked() ? 0x00 : busy ? 0xFF : eeprom_[a];
    } else if (!busy && !programmingLocked()) {
        // One cycle erases and writes the byte: it takes the new value.
        eeprom_[a] = in[3];
        written = true;
        t.busy = eepromWriteTime(processor_);
        if (realTimes_) {
            eepromBusyUntil_ = now + t.busy;
        }
    }
}

AvrTarget::Transfer AvrTarget::execute(const std::array<uint8_t, 4>& in, Micros now) {
    Transfer t;
    // The target's shift register hands back the previous byte while the
    // next one goes in; read instructions put their data into byte 4.
    t.out = {0x00, in[0], in[1], in[2]};
    const bool classic = !pageProgrammed();
    // The address is built from bytes 2 and 3 for every instruction. Example: 0x20 0x01 0x23 0x00
    // addresses word 0x0123 (291).
    const uint32_t word = (static_cast<uint32_t>(in[1]) << 8) | in[2];
    // With an empty flash vector, only the echo comes back.
    if (flash_.empty()) {
        return t;
    }
    switch (in[0]) {
        case 0xAC:
            eraseOrWriteFusesAndLock(in, classic, t);
            break;
        case 0x20:
        case 0x28:
            t.out[3] = readingLocked() ? 0x00 : flash_[flashIndex(word, in[0] == 0x28)];
            break;
        case 0x40:
        case 0x48:
            loadFlashByte(in, word, classic, t);
            break;
        case 0x4C:
            writeFlashPage(word, classic, t);
            break;
        case 0xA0:
        case 0xC0:
            accessEeprom(in, word, classic, now, t);
            break;
        case 0x30: {
            const auto sig = avrSignature(processor_);
            // Only the low two bits of byte 3 select the byte; index 3, or a processor missing
            // from the table, answers 0xFF.
            const unsigned index = in[2] & 3;
            t.out[3] = (sig && index < 3) ? (*sig)[index] : 0xFF;
            break;
        }
        case 0x50:
            // Second byte 0x00 reads the low fuse and 0x08 the extended fuse, or 0xFF where the
            // part has none. Any other second byte leaves the echo.
            if (in[1] == 0x00) {
                t.out[3] = fuseLow;
            } else if (in[1] == 0x08) {
                t.out[3] = hasExtendedFuse(processor_) ? fuseExt : 0xFF;
            }
            break;
        case 0x58:
            // 0x00 reads the lock byte and 0x08 the high fuse; other second bytes leave the echo.
            if (in[1] == 0x00) {
                t.out[3] = lock;
            } else if (in[1] == 0x08) {
                t.out[3] = fuseHigh;
            }
            break;
        default:
            break;
    }
    return t;
}

}  // namespace zembo::sim
