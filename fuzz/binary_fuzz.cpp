// Fuzz target: the reader of binary files, and its writer's round trip.

#include "fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return zembo::fuzz::run(zembo::kBinary, data, size);
}
