/*
 * Runs one pass over the target's flash through the box protocol: write, verify or read a
 * FlashRange. Before each step it asks the progress callback, and it ends at the first stop,
 * silent box or difference with a PassOutcome naming the address. The processor given at
 * construction picks the write method: page writes (8-byte loads, then a page program once the
 * page's last block is in) or byte writes checked by their echo. The free helpers work out the
 * ranges a write or compare covers, copy a verify's difference out, and run the bar to the range's
 * end after an early end.
 */
#include "operations/flash_pass.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "core/processors.h"

namespace zembo::ops {

namespace {

PassOutcome stoppedAt(int32_t address) {
    return {PassEnd::Stopped, address};
}

}  // namespace

void noteDifference(const PassOutcome& outcome, CompareDifference* first) {
    if (first && (outcome.end == PassEnd::Different || outcome.end == PassEnd::BoxSilent)) {
        *first = {outcome.address, outcome.target, outcome.image};
    }
}

bool writesInPages(int32_t processor) {
    return processor >= kMegaFirst && processor <= kTinyLast;
}

FlashRange flashCompareRange(int32_t processor, const MemoryImage& image) {
    return {0, std::min(flashBytesOf(processor) - 1, image.endAddress)};
}

FlashRange flashWriteRange(int32_t processor, const MemoryImage& image) {
    FlashRange range = flashCompareRange(processor, image);
    if (writesInPages(processor)) {
        // Rounds the first data address down to a 256-byte boundary, e.g. 0x1234 becomes 0x1200.
        // It is capped at endAddress so the start never lies past the range's end.
        range.first = std::min(image.firstDataAddress & 0xFFF00, image.endAddress);
    }
    return range;
}

void progressToEnd(const PassProgress& progress, const PassOutcome& outcome, FlashRange range) {
    if (outcome.done()) {
        return;
    }
    // Starts one past the address the pass ended at, so that step is not reported twice.
    for (int32_t address = outcome.address + 1; address <= range.last; ++address) {
        progress(address);
    }
}

FlashPass::FlashPass(BoxProtocol& box, int32_t processor, PassProgress progress)
    : box_(box), processor_(processor), progress_(std::move(progress)) {}

PassOutcome FlashPass::write(const MemoryImage& image, FlashRange range) {
    return writesInPages(processor_) ? writePages(image, range) : writeBytes(image, range);
}

PassOutcome FlashPass::writePages(const MemoryImage& image, FlashRange range) {
    const int32_t pageMask = pageBytesOf(processor_) - 1;
    // Starts true so that an empty range (first > last) programs no page after the loop.
    bool pageWritten = true;
    for (int32_t address = range.first; address <= range.last; address += 8) {
        if (!progress_(address)) {
            return stoppedAt(address);
        }
        Block32 block{};
        for (int i = 0; i < 8; ++i) {
            block[static_cast<std::size_t>(i)] = image.byteAt(address + i);
        }
        if (!box_.MOVEAVRPAGE(address, block)) {
            return {PassEnd::BoxSilent, address};
        }
        pageWritten = false;
        // With a 256-byte page the mask is 255: the block at 0x1F8 closes the page because 0x200 &
        // 255 is 0, so a page is programmed after every 32nd block.
        if (((address + 8) & pageMask) == 0) {
            if (!box_.PROGAVRPAGE()) {
                return {PassEnd::BoxSilent, address};
            }
            pageWritten = true;
        }
    }
    // A range ending mid-page leaves blocks loaded but not yet programmed; they are written here,
    // and a failure is reported at range.last.
    if (!pageWritten && !box_.PROGAVRPAGE()) {
        return {PassEnd::BoxSilent, range.last};
    }
    return {};
}

PassOutcome FlashPass::writeBytes(const MemoryImage& image, FlashRange range) {
    for (int32_t address = range.first; address <= range.last; ++address) {
        if (!progress_(address)) {
            return stoppedAt(address);
        }
        const int32_t wanted = image.byteAt(address);
        const int32_t echo = box_.PROGAVRBYTE(address, wanted);
        if (echo != wanted) {
            // A negative echo means no answer at all; any other mismatch carries the echoed byte
            // and the wanted one.
            return {echo < 0 ? PassEnd::BoxSilent : PassEnd::Different, address, echo, wanted};
        }
    }
    return {};
}

PassOutcome FlashPass::verify(const MemoryImage& image, FlashRange range) {
    for (int32_t address = range.first; address <= range.last; ++address) {
        if (!progress_(address)) {
            return stoppedAt(address);
        }
        const int32_t read = box_.READAVRBYTE(address);
        const int32_t wanted = image.byteAt(address);
        if (read != wanted) {
            return {read < 0 ? PassEnd::BoxSilent : PassEnd::Different, address, read, wanted};
        }
    }
    return {};
}

PassOutcome FlashPass::read(FlashRange range, std::vector<int16_t>& bytes, int missingLimit) {
    // Every entry starts at -1, so an early return leaves unread addresses marked missing; the max
    // with 0 gives an empty range zero entries.
    bytes.assign(static_cast<std::size_t>(std::max(range.last - range.first + 1, 0)), -1);
    int missing = 0;
    for (int32_t address = range.first; address <= range.last; ++address) {
        if (!progress_(address)) {
            return stoppedAt(address);
        }
        const int32_t value = box_.READAVRBYTE(address);
        bytes[static_cast<std::size_t>(address - range.first)] = static_cast<int16_t>(value);
        // Counts only consecutive misses, since any answer resets it. With a limit of 3, misses at
        // 10, 11 and 12 end the pass at 12.
        missing = value < 0 ? missing + 1 : 0;
        if (missing >= missingLimit) {
            return {PassEnd::BoxSilent, address};
        }
    }
    return {};
}

}  // namespace zembo::ops
