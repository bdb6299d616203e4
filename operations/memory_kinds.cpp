/*
 * Puts each target memory behind the same MemoryOutcome by adapting its own routine: FlashPass for
 * the flash, the EEPROM link routines, raw fuse instructions for the fuse and lock bytes, and
 * PROGAVRLOCK for an AT90S lock byte. Each adapter (fromPass, fromEeprom, or the byte loops) turns
 * its routine's status into a MemoryEnd plus address, chip byte and wanted byte. kKinds ties every
 * kind to its size, read, write and verify routines, and memoryKind finds a row by a linear
 * search.
 */
#include "operations/memory_kinds.h"

#include <algorithm>

#include "core/chip_memories.h"
#include "core/processors.h"
#include "core/shared_values.h"
#include "operations/eeprom.h"
#include "operations/fuses.h"
#include "protocol/raw_instructions.h"

namespace zembo::ops {

namespace {

// The byte wanted at an address of `bytes`; -1 when it is left alone.
int32_t wantedAt(const MemoryBytes& bytes, uint32_t address) {
    // The base test comes first, so the unsigned subtraction cannot wrap; with base 0x10 and three
    // values, address 0x13 gives offset 3, which is past the end, so -1.
    if (address < bytes.base || address - bytes.base >= bytes.values.size()) {
        return -1;
    }
    // A gap inside the range is stored as -1 and comes back as -1 too.
    return bytes.values[address - bytes.base];
}

// ---- flash: the flash pass ----

MemoryEnd endOf(PassEnd end) {
    // Different has no return of its own; it reaches the return after the switch, as does any
    // value the switch does not list.
    switch (end) {
        case PassEnd::Done:
            return MemoryEnd::Done;
        case PassEnd::Stopped:
            return MemoryEnd::Stopped;
        case PassEnd::BoxSilent:
            return MemoryEnd::BoxSilent;
        case PassEnd::Different:
            break;
    }
    return MemoryEnd::Different;
}

MemoryOutcome fromPass(const PassOutcome& outcome) {
    // A finished pass yields the default outcome: Done at address 0.
    if (outcome.done()) {
        return {};
    }
    return {endOf(outcome.end), static_cast<uint32_t>(outcome.address), outcome.target,
            outcome.image};
}

uint32_t flashSize(int32_t processor) {
    // A negative flash count from flashBytesOf is clamped to 0.
    return static_cast<uint32_t>(std::max(0, flashBytesOf(processor)));
}

MemoryOutcome readFlash(MemoryPass& pass, std::vector<int16_t>& out) {
    // The range is inclusive, from address 0 to the last flash byte.
    const FlashRange all{0, static_cast<int32_t>(flashSize(pass.processor)) - 1};
    return fromPass(FlashPass(pass.ctx.box, pass.processor, pass.progress)
                        .read(all, out, shared::kReadbackMissingLimit));
}

MemoryOutcome writeFlash(MemoryPass& pass, const MemoryBytes& bytes) {
    const MemoryImage& image = *bytes.image;
    // Only the range flashWriteRange gives for this image is written, not the whole image.
    return fromPass(FlashPass(pass.ctx.box, pass.processor, pass.progress)
                        .write(image, flashWriteRange(pass.processor, image)));
}

MemoryOutcome verifyFlash(MemoryPass& pass, const MemoryBytes& bytes) {
    const MemoryImage& image = *bytes.image;
    return fromPass(FlashPass(pass.ctx.box, pass.processor, pass.progress)
                        .verify(image, flashCompareRange(pass.processor, image)));
}

// ---- EEPROM: at the chip's pace ----

MemoryOutcome fromEeprom(const EepromOutcome& outcome, const MemoryBytes* bytes = nullptr) {
    // Only write and verify pass `bytes`, so only they can report the wanted byte; a read's
    // outcome carries just the address.
    switch (outcome.status) {
        case EepromStatus::Ok:
            return {};
        case EepromStatus::Cancelled:
            return {MemoryEnd::Stopped, outcome.address};
        case EepromStatus::NoAnswer:
            return {MemoryEnd::BoxSilent, outcome.address, -1,
                    bytes ? wantedAt(*bytes, outcome.address) : -1};
        case EepromStatus::Mismatch:
            return {MemoryEnd::Different, outcome.address, outcome.found ? *outcome.found : -1,
                    bytes ? wantedAt(*bytes, outcome.address) : -1};
        case EepromStatus::Locked:
            return {MemoryEnd::Locked, outcome.address};
        case EepromStatus::Classic:
            return {MemoryEnd::Missing, outcome.address};
        case EepromStatus::TooLarge:
            break;
    }
    return {MemoryEnd::TooLarge, outcome.address};
}

uint32_t eepromSize(int32_t processor) {
    // withoutChipMemories is tested before chipMemories is dereferenced.
    return withoutChipMemories(processor) ? 0 : chipMemories(processor)->eepromBytes;
}

MemoryOutcome readEeprom(MemoryPass& pass, std::vector<int16_t>& out) {
    std::vector<uint8_t> bytes;
    const EepromOutcome outcome = readEepromOnLink(pass.ctx, pass.processor, bytes);
    // `out` takes whatever bytes came, even when the read failed; every entry is a plain byte,
    // never -1.
    out.assign(bytes.begin(), bytes.end());
    return fromEeprom(outcome);
}

// Runs of bytes to be written, each as the EEPROM writer takes it.
template <typename F>
MemoryOutcome eachRun(const MemoryBytes& bytes, F&& pass) {
    // Splits the values into maximal runs of non-negative bytes and hands each run to `pass` with
    // its address; base 8 with {1,-1,2,3} gives {1} at 8, then {2,3} at 10. The first run that
    // fails ends the loop, so later runs are not written.
    const std::vector<int16_t>& v = bytes.values;
    std::size_t i = 0;
    while (i < v.size()) {
        if (v[i] < 0) {
            ++i;
            continue;
        }
        std::vector<uint8_t> run;
        const std::size_t start = i;
        for (; i < v.size() && v[i] >= 0; ++i) {
            run.push_back(static_cast<uint8_t>(v[i]));
        }
        if (const MemoryOutcome o = pass(run, bytes.base + static_cast<uint32_t>(start));
            !o.done()) {
            return o;
        }
    }
    return {};
}

MemoryOutcome writeEeprom(MemoryPass& pass, const MemoryBytes& bytes) {
    return eachRun(bytes, [&](const std::vector<uint8_t>& run, uint32_t at) {
        return fromEeprom(writeEepromOnLink(pass.ctx, pass.processor, run, at), &bytes);
    });
}

MemoryOutcome verifyEeprom(MemoryPass& pass, const MemoryBytes& bytes) {
    // Only bytes from address 0 with no gaps go to verifyEepromOnLink in one call.
    const bool fromZero = bytes.base == 0 && std::none_of(bytes.values.begin(), bytes.values.end(),
                                                          [](int16_t b) { return b < 0; });
    if (fromZero) {
        std::vector<uint8_t> plain(bytes.values.begin(), bytes.values.end());
        return fromEeprom(verifyEepromOnLink(pass.ctx, pass.processor, plain), &bytes);
    }
    // Bytes with gaps or past address 0: the whole memory read once.
    std::vector<int16_t> chip;
    // A failed read is returned as it came from readEeprom.
    if (const MemoryOutcome o = readEeprom(pass, chip); !o.done()) {
        return o;
    }
    for (std::size_t i = 0; i < bytes.values.size(); ++i) {
        const uint32_t at = bytes.base + static_cast<uint32_t>(i);
        // The size test runs before the gap test, so even a -1 entry past the chip's end gives
        // TooLarge, with the chip's size as its address.
        if (at >= chip.size()) {
            return {MemoryEnd::TooLarge, static_cast<uint32_t>(chip.size())};
        }
        if (bytes.values[i] >= 0 && chip[at] != bytes.values[i]) {
            return {MemoryEnd::Different, at, chip[at], bytes.values[i]};
        }
    }
    return {};
}

// ---- fuse and lock bytes: raw instructions ----

constexpr FuseByte kFuseBytes[] = {FuseByte::Low, FuseByte::High, FuseByte::Extended};

uint32_t fuseSize(int32_t processor) {
    return withoutChipMemories(processor) ? 0 : chipMemories(processor)->fuseBytes;
}

// The bits of `byte` a comparison looks at: the lock byte's unused bits
// read as the chip likes.
uint8_t comparedBits(int32_t processor, FuseByte byte) {
    // Every byte but the lock byte is compared on all eight bits.
    return byte == FuseByte::Lock ? lockBitsMask(*chipMemories(processor)) : 0xFF;
}

// Reads the bytes `bytes` of the fuse or lock memory; the first byte the
// box gives no answer for ends it.
MemoryOutcome readBytes(MemoryPass& pass, std::span<const FuseByte> bytes,
                        std::vector<int16_t>& out) {
    out.clear();
    RawInstructions raw(pass.ctx.box);
    for (const FuseByte byte : bytes) {
        const int32_t v = readFuseByte(raw, byte);
        // The failed byte is pushed as -1 before returning, so its index, out.size() - 1, is the
        // reported address.
        out.push_back(static_cast<int16_t>(v));
        if (v < 0) {
            return {MemoryEnd::BoxSilent, static_cast<uint32_t>(out.size() - 1)};
        }
    }
    return {};
}

MemoryOutcome verifyBytes(MemoryPass& pass, std::span<const FuseByte> names,
                          const MemoryBytes& bytes) {
    RawInstructions raw(pass.ctx.box);
    // The position in `names` is the address; addresses not wanted are neither read nor compared.
    for (uint32_t at = 0; at < names.size(); ++at) {
        const int32_t wanted = wantedAt(bytes, at);
        if (wanted < 0) {
            continue;
        }
        const int32_t v = readFuseByte(raw, names[at]);
        if (v < 0) {
            return {MemoryEnd::BoxSilent, at, -1, wanted};
        }
        // XOR marks the bits that differ and the mask keeps only the compared ones; on the lock
        // byte, a difference only in bits outside lockBitsMask still counts as equal.
        if (((v ^ wanted) & comparedBits(pass.processor, names[at])) != 0) {
            return {MemoryEnd::Different, at, v, wanted};
        }
    }
    return {};
}

// Writes through the fuse routine, which writes every given byte and then
// reads each back.
MemoryOutcome writeBytes(MemoryPass& pass, std::span<const FuseByte> names,
                         const MemoryBytes& bytes) {
    FuseSet wanted;
    // Only the addresses holding a byte go into the FuseSet; the others are left out of the write.
    for (uint32_t at = 0; at < names.size(); ++at) {
        if (const int32_t v = wantedAt(bytes, at); v >= 0) {
            wanted[names[at]] = static_cast<uint8_t>(v);
        }
    }
    const FuseWriteOutcome w = writeFusesOnLink(pass.ctx.box, pass.processor, wanted);
    if (w.ok) {
        return {};
    }
    // A failed write that names no mismatched byte is reported as Missing at address 0.
    if (!w.mismatch) {
        return {MemoryEnd::Missing, 0};
    }
    const auto at =
        static_cast<uint32_t>(std::find(names.begin(), names.end(), *w.mismatch) - names.begin());
    const auto& back = w.after[*w.mismatch];
    return {back ? MemoryEnd::Different : MemoryEnd::BoxSilent, at, back ? *back : -1,
            wantedAt(bytes, at)};
}

std::span<const FuseByte> fuseBytesOf(int32_t processor) {
    // Takes the first fuseSize entries of low, high, extended, so a chip with two fuse bytes reads
    // and verifies low and high only.
    return std::span<const FuseByte>(kFuseBytes).first(fuseSize(processor));
}

MemoryOutcome readFuses(MemoryPass& pass, std::vector<int16_t>& out) {
    return readBytes(pass, fuseBytesOf(pass.processor), out);
}
MemoryOutcome writeFuses(MemoryPass& pass, const MemoryBytes& bytes) {
    return writeBytes(pass, kFuseBytes, bytes);
}
MemoryOutcome verifyFuses(MemoryPass& pass, const MemoryBytes& bytes) {
    return verifyBytes(pass, fuseBytesOf(pass.processor), bytes);
}

constexpr FuseByte kLockByte[] = {FuseByte::Lock};

// Every processor has its lock byte; the AT90S chips set it through their
// own instruction and cannot read it.
uint32_t lockSize(int32_t) {
    return 1;
}

MemoryOutcome readLock(MemoryPass& pass, std::vector<int16_t>& out) {
    // Without chip memories the lock byte cannot be read here, so Missing, though lockSize still
    // reports 1.
    if (withoutChipMemories(pass.processor)) {
        return {MemoryEnd::Missing, 0};
    }
    return readBytes(pass, kLockByte, out);
}

// An AT90S's lock byte is written and not read back (the chip cannot say):
// written, never verified.
MemoryOutcome writeLock(MemoryPass& pass, const MemoryBytes& bytes) {
    // The classic path sends PROGAVRLOCK only when address 0 holds a byte, and reports Done either
    // way, with no read-back.
    if (isClassic(pass.processor)) {
        if (const int32_t v = wantedAt(bytes, 0); v >= 0) {
            pass.ctx.box.PROGAVRLOCK(pass.processor, v);
        }
        return {};
    }
    return writeBytes(pass, kLockByte, bytes);
}

MemoryOutcome verifyLock(MemoryPass& pass, const MemoryBytes& bytes) {
    if (withoutChipMemories(pass.processor)) {
        return {MemoryEnd::Missing, 0};
    }
    return verifyBytes(pass, kLockByte, bytes);
}

// Rows run in write order, flash first and the lock byte last; each of the four kinds has one row.
constexpr MemoryKindRow kKinds[] = {
    {MemoryKind::Flash, "flash", flashSize, readFlash, writeFlash, verifyFlash},
    {MemoryKind::Eeprom, "eeprom", eepromSize, readEeprom, writeEeprom, verifyEeprom},
    {MemoryKind::Fuses, "fuses", fuseSize, readFuses, writeFuses, verifyFuses},
    {MemoryKind::Lock, "lock", lockSize, readLock, writeLock, verifyLock},
};

}  // namespace

MemoryBytes memoryBytes(std::span<const uint8_t> bytes, uint32_t base) {
    MemoryBytes m;
    // Every value is a byte from 0 to 255, so no address is left alone; image stays null.
    m.values.assign(bytes.begin(), bytes.end());
    m.base = base;
    return m;
}

std::span<const MemoryKindRow> memoryKinds() {
    return kKinds;
}

const MemoryKindRow& memoryKind(MemoryKind kind) {
    // The result of find_if is dereferenced unchecked; every MemoryKind has a row in kKinds, so
    // the search always finds one.
    return *std::find_if(std::begin(kKinds), std::end(kKinds),
                         [kind](const MemoryKindRow& row) { return row.kind == kind; });
}

}  // namespace zembo::ops
