// Load and save of a 1 MiB image in each file type, in memory so that the
// disk does not blur the figures. Standard and extended Tektronix and S1
// files cannot address 1 MiB; their writers refuse such an image, so their
// text is made by the writers' formatting code directly (addresses cut to
// what the format holds), which is the same work per byte.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/job.h"
#include "core/settings.h"
#include "formats/codecs.h"
#include "formats/rw_files.h"

namespace {

using namespace zembo;

constexpr int32_t kImageBytes = 1 << 20;

// A file's job and the settings whose language the readers and writers speak.
struct LoadedFile {
    Settings settings;
    Job job;
};

LoadedFile& source() {
    static std::unique_ptr<LoadedFile> s = [] {
        auto st = std::make_unique<LoadedFile>();
        uint32_t x = 12345;
        for (int32_t a = 0; a < kImageBytes; ++a) {
            x = x * 1103515245u + 12345u;
            st->job.image.writeByte(a, static_cast<int32_t>((x >> 16) & 0xFF));
        }
        return st;
    }();
    return *s;
}

class CountingSink : public formats::ByteSink {
  public:
    bool write(const char*, std::size_t n) override {
        bytes += n;
        return true;
    }
    std::size_t bytes = 0;
};

void format(const MemoryImage& image, int32_t type, formats::ByteSink& sink) {
    formats::TextOut out(sink);
    formats::emitAs(image, type, out);
    out.flush();
}

const std::string& fileText(int32_t type) {
    static std::string texts[9];
    std::string& t = texts[type];
    if (t.empty()) {
        formats::MemorySink sink;
        format(source().job.image, type, sink);
        t = std::move(sink.text);
    }
    return t;
}

void BM_Save(benchmark::State& st, int32_t type) {
    const MemoryImage& image = source().job.image;
    for (auto _ : st) {
        CountingSink sink;
        format(image, type, sink);
        benchmark::DoNotOptimize(sink.bytes);
    }
    st.SetBytesProcessed(st.iterations() * kImageBytes);
}

void BM_Load(benchmark::State& st, int32_t type) {
    const std::string& text = fileText(type);
    static auto target = std::make_unique<LoadedFile>();
    for (auto _ : st) {
        formats::MemorySource in(text);
        const std::string r = formats::readAs(target->job, target->settings.language, type, in);
        if (!r.empty()) {
            st.SkipWithError(r.c_str());
            break;
        }
        benchmark::DoNotOptimize(target->job.image.endAddress);
    }
    st.SetBytesProcessed(st.iterations() * kImageBytes);
    st.counters["file_bytes"] = static_cast<double>(text.size());
}

void BM_SaveFile(benchmark::State& st) {
    // The whole file writer with the new file renamed over the old one.
    LoadedFile& s = source();
    const std::string name = (std::filesystem::temp_directory_path() /
                              ("zembo-bench-" + std::to_string(::getpid()) + ".hex"))
                                 .string();
    for (auto _ : st) {
        const std::string r = saveImageFile(s.job, s.settings.language, name, kIntelHex);
        if (!r.empty()) {
            st.SkipWithError(r.c_str());
            break;
        }
    }
    std::remove(name.c_str());
    st.SetBytesProcessed(st.iterations() * kImageBytes);
}

#define ZEMBO_TYPE_BENCH(name, code)                                       \
    BENCHMARK_CAPTURE(BM_Load, name, code)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(BM_Save, name, code)->Unit(benchmark::kMillisecond)

ZEMBO_TYPE_BENCH(bin, kBinary);
ZEMBO_TYPE_BENCH(hexdump, kHexDump);
ZEMBO_TYPE_BENCH(intel, kIntelHex);
ZEMBO_TYPE_BENCH(tek, kTektronixHex);
ZEMBO_TYPE_BENCH(tek_ext, kTektronixExtended);
ZEMBO_TYPE_BENCH(s1, kMotorolaS1);
ZEMBO_TYPE_BENCH(s2, kMotorolaS2);
ZEMBO_TYPE_BENCH(s3, kMotorolaS3);
BENCHMARK(BM_SaveFile)->Unit(benchmark::kMillisecond);

}  // namespace
