// Fuzz target: the reader of Intel HEX, both line modes and the scrambled variant, and its writer's
// round trip.

#include "fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return zembo::fuzz::run(zembo::kIntelHex, data, size);
}
