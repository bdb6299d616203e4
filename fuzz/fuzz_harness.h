#pragma once

// What every reader's fuzz target shares: a state kept across inputs, and
// the checks made after each load.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/job.h"
#include "core/settings.h"
#include "formats/codecs.h"
#include "formats/rw_files.h"

namespace zembo::fuzz {

// The states live across inputs; the loaders' own clear is switched off
// so that the harness decides when an image starts afresh.
inline void resetImage(MemoryImage& m) {
    m.clearBeforeLoad = true;
    m.clear();
    m.clearBeforeLoad = false;
}

// What a reader fills and a writer reads: the job and the settings whose
// language the texts speak.
struct FuzzJob {
    Settings settings;
    Job job;
};

inline FuzzJob& fuzzJob(int which) {
    static std::unique_ptr<FuzzJob> states[2] = {std::make_unique<FuzzJob>(),
                                                 std::make_unique<FuzzJob>()};
    FuzzJob& s = *states[which];
    resetImage(s.job.image);
    return s;
}

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// `b` must hold what `a` holds from `shift` on.
inline void expectSame(const MemoryImage& a, const MemoryImage& b, int32_t shift,
                       const char* what) {
    const int32_t first = a.firstDataAddress == MemoryImage::kNoAddress
                              ? a.firstDataAddress
                              : a.firstDataAddress - shift;
    if (b.startAddress != a.startAddress - shift || b.endAddress != a.endAddress - shift ||
        b.firstDataAddress != first) {
        fail(what);
    }
    const std::size_t n = static_cast<std::size_t>(a.endAddress - a.startAddress) + 1;
    std::vector<uint8_t> va(n);
    std::vector<uint8_t> vb(n);
    a.copyBytes(a.startAddress, n, va.data());
    b.copyBytes(b.startAddress, n, vb.data());
    if (va != vb) {
        fail(what);
    }
}

// Writes the image as `type` (when that writer takes it) and reads it back
// into the second state; the two must agree.
inline void roundTrip(FuzzJob& loaded, int32_t type) {
    const MemoryImage& m = loaded.job.image;
    if (!formats::refusalFor(loaded.job.image, loaded.settings.language, type).empty()) {
        return;
    }
    formats::MemorySink sink;
    if (!formats::saveTo(loaded.job.image, loaded.settings.language, type, sink).empty()) {
        fail("writer failed on memory");
    }
    FuzzJob& back = fuzzJob(1);
    formats::MemorySource in(sink.text);
    if (!formats::readAs(back.job, back.settings.language, type, in).empty()) {
        fail("own output not readable");
    }
    expectSame(m, back.job.image, type == kBinary ? m.startAddress : 0, "round trip differs");
}

// Loads `data` as `type` and checks what came of it.
inline int run(int32_t type, const uint8_t* data, std::size_t size) {
    FuzzJob& s = fuzzJob(0);
    s.settings.language = size > 0 && (data[0] & 1) ? Language::English : Language::German;
    formats::MemorySource in(data, size);
    const std::string result = formats::readAs(s.job, s.settings.language, type, in);
    if (result.size() > 255) {
        fail("result text longer than 255");
    }
    const MemoryImage& m = s.job.image;
    if (m.startAddress <= m.endAddress &&
        (m.startAddress < 0 || m.endAddress > MemoryImage::kLastAddress)) {
        fail("marks outside the image");
    }
    if (!result.empty() || m.startAddress > m.endAddress) {
        return 0;
    }
    s.job.image.findDataInfo();
    // Writing and reading back megabytes per input would slow the search to
    // a crawl; 64 KiB still crosses every boundary the writers know.
    if (m.endAddress - m.startAddress < (1 << 16)) {
        roundTrip(s, type);
        if (type != kIntelHex) {
            roundTrip(s, kIntelHex);
        }
    }
    return 0;
}

}  // namespace zembo::fuzz
