// Fuzz target: the reader of Motorola S-records, and its writer's round trip.

#include "fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    return zembo::fuzz::run(zembo::kMotorolaS3, data, size);
}
