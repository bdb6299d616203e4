#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "core/memory_image.h"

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
    m.INITMEMROUT();
    uint32_t x = 12345;
    for (int32_t a = 0; a < bytes; ++a) {
        x = x * 1103515245u + 12345u;
        int b = static_cast<int>((x >> 16) & 0xFF);
        if (b == 0xA5) {
            b = 0x5A;
        }
        m.WRITEBYTE(a, b);
    }
    const int32_t sig = bytes - 64;
    const int block[] = {0, 0, 1, 2, 16, 2, 3, 9, 0xA5, 0x55, 7, 1, 34, 0xE2, 0xD9, 0xFD, 'T', 0};
    for (int i = 0; i < static_cast<int>(sizeof block / sizeof block[0]); ++i) {
        m.WRITEBYTE(sig - 8 + i, block[i]);
    }
}

void BM_CLEARMEM(benchmark::State& st) {
    for (auto _ : st) {
        image().CLEARMEM();
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(MemoryImage::DATARY_SIZE));
}
BENCHMARK(BM_CLEARMEM)->Unit(benchmark::kMillisecond);

void BM_GETDATAINFO(benchmark::State& st) {
    const auto bytes = static_cast<int32_t>(st.range(0));
    fillImage(bytes);
    for (auto _ : st) {
        image().GETDATAINFO();
        benchmark::DoNotOptimize(image().SIGTYP);
    }
    st.SetBytesProcessed(st.iterations() * bytes);
}
BENCHMARK(BM_GETDATAINFO)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);

// The yardstick: one plain memchr over the same range.
void BM_MemchrScan(benchmark::State& st) {
    const auto bytes = static_cast<int32_t>(st.range(0));
    fillImage(bytes);
    for (auto _ : st) {
        const void* hit =
            std::memchr(image().data(), 0xA5, static_cast<std::size_t>(bytes) - 64 - 1);
        benchmark::DoNotOptimize(hit);
    }
    st.SetBytesProcessed(st.iterations() * bytes);
}
BENCHMARK(BM_MemchrScan)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
