// The data-flash store of the box: its sectors, the key slots in them and
// the block and page buffers the commands fill them through.

#include "sim/box_model.h"

#include <algorithm>

namespace zembo::sim {

namespace {

// Times of real parts.
constexpr Micros kSectorErasePer64K = millis(250);
constexpr Micros kFlashPageProgram = millis(2);
constexpr Micros kSlotCheckBase = millis(5);
// Checking a slot costs 5 ms plus 1 µs per image byte summed.
constexpr Micros kSlotCheckPerByte = 1;

}  // namespace

uint32_t BoxModel::sectorBytes() const {
    // Example: 2 MByte in 16 sectors gives 131072 bytes a sector, and in 4 sectors 524288.
    return static_cast<uint32_t>(dataFlash_.size() / static_cast<std::size_t>(sectorCount()));
}

// The product is formed in 64 bits before wrapping. Sector 20 with 16 sectors of 131072 bytes
// gives 2621440 % 2097152 = 524288, the base of sector 4.
uint32_t BoxModel::sectorBase(int sector) const {
    // The chip ignores address bits beyond its size.
    return static_cast<uint32_t>((static_cast<uint64_t>(sector) * sectorBytes()) %
                                 dataFlash_.size());
}

// Only one data-flash page is buffered. A store into another page first programs the pending one,
// and a fresh page starts as 0xFF, so bytes never stored leave flash unchanged when it is ANDed
// in.
void BoxModel::storeInFlashPage(uint32_t address, uint8_t b) {
    address %= static_cast<uint32_t>(dataFlash_.size());
    const uint32_t page = address - address % kDataFlashPageBytes;
    if (flashPageDirty_ && page != flashPageBase_) {
        programFlashPage();
    }
    if (!flashPageDirty_) {
        flashPageBase_ = page;
        flashPage_.fill(0xFF);
    }
    flashPage_[address % kDataFlashPageBytes] = b;
    flashPageDirty_ = true;
}

// Returns the programming time, or 0 when nothing is pending, so callers pass the result straight
// to busyFor.
Micros BoxModel::programFlashPage() {
    if (!flashPageDirty_) {
        return 0;
    }
    // NOR flash: programming only clears bits.
    for (uint32_t i = 0; i < kDataFlashPageBytes; ++i) {
        dataFlash_[(flashPageBase_ + i) % dataFlash_.size()] &= flashPage_[i];
    }
    flashPage_.fill(0xFF);
    flashPageDirty_ = false;
    return kFlashPageProgram;
}

Micros BoxModel::advanceWritePointer() {
    // last is the final byte of the block just passed. The pending page is programmed only when
    // the pointer reaches a page boundary and that page holds the block's tail; otherwise it waits
    // for kProgramPageRest or a store into another page.
    const uint32_t last = (writePointer_ + kFlashBlockBytes - 1) % dataFlash_.size();
    writePointer_ += kFlashBlockBytes;
    if (writePointer_ % kDataFlashPageBytes == 0 && flashPageDirty_ &&
        last - last % kDataFlashPageBytes == flashPageBase_) {
        return programFlashPage();
    }
    return 0;
}

bool BoxModel::checkSlot(int slot, Micros* duration) const {
    *duration = kSlotCheckBase;
    if (slot >= sectorCount()) {
        return false;
    }
    const uint32_t base = sectorBase(slot);
    const uint8_t checksum = dataFlash_[base];
    // Byte 0 holds the checksum and bytes 1 to 3 a little-endian 24-bit last offset; the image's
    // stop + 1 bytes follow the kSlotHeaderBytes header.
    const uint32_t stop = dataFlash_[base + 1] | (dataFlash_[base + 2] << 8) |
                          (static_cast<uint32_t>(dataFlash_[base + 3]) << 16);
    // An erased header names an image larger than the slot.
    if (kSlotHeaderBytes + static_cast<uint64_t>(stop) + 1 > sectorBytes()) {
        return false;
    }
    // Example: stop 99 sums 100 bytes and adds 100 µs to the 5 ms base.
    const uint8_t sum = sumOf(&dataFlash_[base + kSlotHeaderBytes], stop + 1);
    *duration += static_cast<Micros>(stop + 1) * kSlotCheckPerByte;
    return sum == checksum;
}

std::vector<uint8_t> BoxModel::slotRecord(int slot) const {
    // The 21-byte record is a byte from header offset 8, then 20 bytes from offsets 16 to 35. A
    // slot beyond the sectors, or one with a blank header, gives 0 followed by 20 spaces.
    std::vector<uint8_t> record(21, ' ');
    record[0] = 0;
    if (slot >= sectorCount()) {
        return record;
    }
    const uint32_t base = sectorBase(slot);
    if (dataFlash_[base + 1] == 0xFF && dataFlash_[base + 2] == 0xFF &&
        dataFlash_[base + 3] == 0xFF) {
        return record;  // never written since the last erase
    }
    record[0] = dataFlash_[base + 8];
    std::copy(dataFlash_.begin() + base + 16, dataFlash_.begin() + base + 36, record.begin() + 1);
    return record;
}

bool BoxModel::executeDataFlashCommand(uint8_t command, const uint8_t* args, Micros t) {
    // Commands outside this group return false and are left to the caller. A null args reads as
    // argument 0.
    const uint8_t arg = args ? args[0] : 0;
    switch (command) {
        case cmd::kSlotCount:
            slotCount_ = arg;
            break;
        case cmd::kSelectSector:
            sector_ = arg;
            break;
        case cmd::kEraseSector: {
            const uint32_t base = sectorBase(sector_);
            std::fill(dataFlash_.begin() + base, dataFlash_.begin() + base + sectorBytes(), 0xFF);
            // The erase time scales with whole 64 KiB units, so a 131072-byte sector takes 2 × 250
            // ms.
            const Micros d = kSectorErasePer64K * static_cast<Micros>(sectorBytes() / 65536);
            busyFor(t, d);
            reply({kAck}, t + realistic(d));
            break;
        }
        case cmd::kResetFlashPointer:
            writePointer_ = sectorBase(sector_);
            readPointer_ = writePointer_;
            // A pending page is discarded here without being programmed.
            flashPage_.fill(0xFF);
            flashPageDirty_ = false;
            reply({kAck}, t);
            break;
        case cmd::kLoadBlock:
            // args must hold kFlashBlockBytes bytes. The block reaches flash only on kMoveBlock,
            // and the reply is its byte sum modulo 256.
            std::copy(args, args + kFlashBlockBytes, block_.begin());
            reply({sumOf(args, kFlashBlockBytes)}, t, ReplyKind::Checksum);
            break;
        case cmd::kSkipBlock: {
            // Skipping moves past a block without storing it, yet it can still program the page
            // that earlier blocks filled.
            const Micros d = advanceWritePointer();
            busyFor(t, d);
            reply({kAck}, t + realistic(d));
            break;
        }
        case cmd::kMoveBlock: {
            for (uint32_t i = 0; i < kFlashBlockBytes; ++i) {
                storeInFlashPage(writePointer_ + i, block_[i]);
            }
            const Micros d = advanceWritePointer();
            busyFor(t, d);
            reply({kAck}, t + realistic(d));
            break;
        }
        case cmd::kProgramPageRest: {
            const Micros d = programFlashPage();
            busyFor(t, d);
            reply({kAck}, t + realistic(d));
            break;
        }
        case cmd::kReadFlash: {
            // Eight bytes from the read pointer, wrapping at the end of flash, followed by their
            // sum; the pointer advances by 8.
            std::vector<uint8_t> bytes(9);
            for (std::size_t i = 0; i < 8; ++i) {
                bytes[i] = dataFlash_[(readPointer_ + i) % dataFlash_.size()];
            }
            bytes[8] = sumOf(bytes.data(), 8);
            readPointer_ += 8;
            reply(std::move(bytes), t, ReplyKind::ChecksumLast);
            break;
        }
        case cmd::kCheckSlot: {
            Micros d = 0;
            // A slot number at or beyond the sector count fails with kNak.
            const bool ok = checkSlot(arg, &d);
            busyFor(t, d);
            reply({ok ? kAck : kNak}, t + realistic(d));
            break;
        }
        case cmd::kSlotRecord:
            reply(slotRecord(arg), t);
            break;
        default:
            return false;
    }
    return true;
}

}  // namespace zembo::sim
