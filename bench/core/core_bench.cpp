#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "core/memory_image.h"
#include "core/signature_block.h"

namespace {

using zembo::MemoryImage;

MemoryImage& image() {
    static auto m = std::make_unique<MemoryImage>();
    return *m;
}

// An image of `bytes` bytes of program-like data without any marker, so the
// data-info scan has to walk all of it; its last bytes hold a type-7 block
// so the scan also has something to evaluate.
void fillImage(int32_t bytes) {
    MemoryImage& m = image();
    m.initialize();
    uint32_t x = 12345;
    for (int32_t a = 0; a < bytes; ++a) {
        x = x * 1103515245u + 12345u;
        int b = static_cast<int>((x >> 16) & 0xFF);
        if (b == 0xA5) {
            b = 0x5A;
        }
        m.writeByte(a, b);
    }
    const int32_t sig = bytes - 64;
    zembo::SignatureBlock block;
    block.dynamic = true;
    block.eraseTime = 1;
    block.pageProgramTime = 2;
    block.pageLength = 16;
    block.baudRate = 2;
    block.versionMinor = 3;
    block.deviceType = 9;
    block.version = 1;
    block.processor = 34;
    block.fuseLow = 0xE2;
    block.fuseHigh = 0xD9;
    block.fuseExtended = 0xFD;
    block.title = "T";
    const zembo::EncodedSignatureBlock e = zembo::encodeSignatureBlock(block);
    int32_t adr = sig - static_cast<int32_t>(e.magicAt);
    for (const uint8_t b : e.bytes) {
        m.writeByte(adr++, b);
    }
}

// A clear of a full image followed by writing it full again: what a load of
// a 16 MiB file pays for the clear, since the fill byte is laid down only
// where data arrives.
void BM_CLEARMEM_Refill(benchmark::State& st) {
    MemoryImage& m = image();
    for (auto _ : st) {
        m.clear();
        m.writeByte(0, 0);
        m.writeByte(MemoryImage::kLastAddress, 0);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(MemoryImage::kLastAddress + 1));
}
BENCHMARK(BM_CLEARMEM_Refill)->Unit(benchmark::kMillisecond);

// The clear alone.
void benchClearImage(benchmark::State& st) {
    MemoryImage& m = image();
    for (auto _ : st) {
        m.clear();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(benchClearImage);

void benchFindDataInfo(benchmark::State& st) {
    const auto bytes = static_cast<int32_t>(st.range(0));
    fillImage(bytes);
    for (auto _ : st) {
        image().findDataInfo();
        benchmark::DoNotOptimize(image().signatureType);
    }
    st.SetBytesProcessed(st.iterations() * bytes);
}
BENCHMARK(benchFindDataInfo)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);

// The yardstick: one plain memchr over the same range.
void BM_MemchrScan(benchmark::State& st) {
    const auto bytes = static_cast<int32_t>(st.range(0));
    fillImage(bytes);
    for (auto _ : st) {
        const void* hit = std::memchr(image().bytes(0, bytes - 1), 0xA5,
                                      static_cast<std::size_t>(bytes) - 64 - 1);
        benchmark::DoNotOptimize(hit);
    }
    st.SetBytesProcessed(st.iterations() * bytes);
}
BENCHMARK(BM_MemchrScan)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
