#pragma once

// The page family's flash write, shared by the programming command and the
// production station.

#include <cstdint>
#include <functional>

#include "core/memory_image.h"
#include "protocol/box_protocol.h"

namespace zembo::ops {

enum class PagesEnd {
    Written,    // every block went in and every page was written
    Stopped,    // beforeBlock said stop
    BoxSilent,  // the box did not take the block at `address`
};

struct PagesOutcome {
    PagesEnd end = PagesEnd::Written;
    int32_t address = 0;  // the block the write stopped at
};

// Writes the image's bytes `first` to `last` in 8-byte blocks (MOVEAVRPAGE),
// each page of `pageBytes` written (PROGAVRPAGE) when its last block is in
// and a partial last page at the end. `beforeBlock(address)` runs before
// each block and may stop the write there. After a stop no page is written
// for the blocks already loaded: half a page must not reach the chip.
PagesOutcome writeFlashPages(BoxProtocol& box, const MemoryImage& image, int32_t first,
                             int32_t last, int32_t pageBytes,
                             const std::function<bool(int32_t address)>& beforeBlock);

}  // namespace zembo::ops
