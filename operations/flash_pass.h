#pragma once

// One pass over the target's program memory: write, verify or read back a
// range of addresses. The programming run, the compare and read-back
// windows, the command line and the production station all run their flash
// through it; each brings its own pace for the bar (the progress callback
// sees every step and moves the bar when it likes) and its own way to stop.
//
// The link is the caller's, open, with the target in programming mode.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/memory_image.h"
#include "protocol/box_protocol.h"

namespace zembo::ops {

// Addresses first..last of the program memory, both included; empty when
// last < first.
struct FlashRange {
    int32_t first = 0;
    int32_t last = -1;
};

// Called before each step with the address the step starts at (every 8-byte
// block of a page write, every byte otherwise); false stops the pass there,
// before that step.
using PassProgress = std::function<bool(int32_t address)>;

enum class PassEnd {
    Done,       // every byte written, equal, or read
    Stopped,    // the progress callback said stop
    BoxSilent,  // the box gave no answer (or a wrong checksum) at `address`
    Different,  // the target's byte at `address` is not the image's
};

struct PassOutcome {
    PassEnd end = PassEnd::Done;
    int32_t address = -1;  // where the pass ended, unless Done
    int32_t target = -1;   // Different or BoxSilent: the byte the target gave, -1 for none
    int32_t image = 0;     // Different or BoxSilent: the image's byte there
    bool done() const { return end == PassEnd::Done; }
};

// Where a compare first found the target and the image apart.
struct CompareDifference {
    int32_t address = -1;  // -1: none found (equal, or the compare did not run)
    int32_t target = -1;   // the byte read, -1 when the box gave none
    int32_t image = 0;
};
// Puts a verify's difference (or silent box) into `first`, when given.
void noteDifference(const PassOutcome& outcome, CompareDifference* first);

// Whether a processor's flash is written in pages through 8-byte loads
// (ATmega, ATtiny) rather than byte by byte with an echo (AT90S and the
// rest).
bool writesInPages(int32_t processor);

// The range a write covers: up to the processor's last byte or the image's
// last one, whichever comes first; the page family starts at the page of
// the image's first data byte (the erased chip holds 0xFF below it), the
// byte family at 0.
FlashRange flashWriteRange(int32_t processor, const MemoryImage& image);
// The range a compare covers: from 0 to the same end as the write.
FlashRange flashCompareRange(int32_t processor, const MemoryImage& image);

// After a pass ended early, the windows' bar still runs to the range's end
// (the callback sees the rest of the addresses; its answers no longer
// matter), so it ends where a full pass would.
void progressToEnd(const PassProgress& progress, const PassOutcome& outcome, FlashRange range);

class FlashPass {
  public:
    FlashPass(BoxProtocol& box, int32_t processor, PassProgress progress);

    // Writes the image's bytes in `range`. The page family loads 8-byte
    // blocks (MOVEAVRPAGE) and writes each page (PROGAVRPAGE) when its last
    // block is in, and a partial last page at the range's end; a stop or a
    // silent box writes no page for the blocks already loaded, so half a page
    // never reaches the chip. The byte family writes each byte
    // (PROGAVRBYTE) and takes its echo: no echo is BoxSilent, a wrong one
    // Different.
    PassOutcome write(const MemoryImage& image, FlashRange range);

    // Reads `range` (READAVRBYTE) and compares with the image; ends at the
    // first difference, naming its address and both bytes. A byte that
    // does not come is BoxSilent there, never equal.
    PassOutcome verify(const MemoryImage& image, FlashRange range);

    // Reads `range` into `bytes` (one entry per address from range.first,
    // -1 where nothing came). After `missingLimit` addresses in a row
    // without an answer the box counts as gone: BoxSilent at the last of
    // them, rather than waiting out every remaining address.
    PassOutcome read(FlashRange range, std::vector<int16_t>& bytes, int missingLimit);

  private:
    PassOutcome writePages(const MemoryImage& image, FlashRange range);
    PassOutcome writeBytes(const MemoryImage& image, FlashRange range);

    BoxProtocol& box_;
    int32_t processor_;
    PassProgress progress_;
};

}  // namespace zembo::ops
