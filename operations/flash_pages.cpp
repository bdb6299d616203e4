/*
 * Copies an image range into the chip's flash in 8-byte blocks through the box. Each page is
 * committed once its last block is loaded, and a partial page is committed at the end; beforeBlock
 * can stop the write between blocks.
 */
#include "operations/flash_pages.h"

#include <cstddef>

namespace zembo::ops {

PagesOutcome writeFlashPages(BoxProtocol& box, const MemoryImage& image, int32_t first,
                             int32_t last, int32_t pageBytes,
                             const std::function<bool(int32_t address)>& beforeBlock) {
    const int32_t pageMask = pageBytes - 1;
    bool pageWritten = true;
    for (int32_t address = first; address <= last; address += 8) {
        if (!beforeBlock(address)) {
            return {PagesEnd::Stopped, address};
        }
        TDATARY block{};
        for (int i = 0; i < 8; ++i) {
            block[static_cast<std::size_t>(i)] = image.byteAt(address + i);
        }
        if (!box.MOVEAVRPAGE(address, block)) {
            return {PagesEnd::BoxSilent, address};
        }
        pageWritten = false;
        // A page ends where the next address is a multiple of pageBytes, which the mask finds only
        // for a power of two: with 64, the block at 56 commits the page.
        if (((address + 8) & pageMask) == 0) {
            box.PROGAVRPAGE();
            pageWritten = true;
        }
    }
    if (!pageWritten) {
        box.PROGAVRPAGE();
    }
    return {PagesEnd::Written, last};
}

}  // namespace zembo::ops
