/*
 * Helpers shared by the format tests. They build a fresh job, feed text to a reader through a
 * source that can split it into small reads or fail part-way, and capture a writer's text and its
 * refusal. Other helpers store, fetch and compare image bytes. load and emit go through readAs and
 * saveTo by type code and with the job's language, so a test pins the exact messages a user sees.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formats/byte_io.h"
#include "formats/codecs.h"
#include "formats/rw_files.h"
#include "tests/support/file_job.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

namespace zembo::test {

inline std::unique_ptr<FileJob> newFileJob(Language language = Language::English) {
    auto s = std::make_unique<FileJob>();
    s->settings.language = language;
    return s;
}

// Hands out its text a few bytes at a time, so that line ends fall across
// every read boundary; optionally fails after `failAfter` bytes.
class TrickleSource : public formats::ByteSource {
  public:
    TrickleSource(std::string text, std::size_t step, std::size_t failAfter = SIZE_MAX)
        : text_(std::move(text)), step_(step), failAfter_(failAfter) {}
    // Hands out at most step bytes per call and never reads past failAfter. At the end of the text
    // it returns 0 without setting failed, so end of file and a read error stay distinguishable
    // through failed().
    std::size_t read(char* buf, std::size_t n) override {
        if (failed_) {
            return 0;
        }
        if (pos_ >= failAfter_) {
            failed_ = true;
            return 0;
        }
        // Example: step 7, failAfter 25 and a 54-byte text give reads of 7, 7, 7 and 4, and the
        // next call finds pos 25 and fails. text_.size() - pos_ cannot wrap, because take never
        // carries pos past the text.
        std::size_t take = std::min({n, step_, text_.size() - pos_, failAfter_ - pos_});
        std::memcpy(buf, text_.data() + pos_, take);
        pos_ += take;
        return take;
    }
    bool failed() const override { return failed_; }
    // A source that has failed cannot be restarted; otherwise reading starts over from the first
    // byte.
    bool rewind() override {
        if (failed_) {
            return false;
        }
        pos_ = 0;
        return true;
    }

  private:
    std::string text_;
    std::size_t step_;
    std::size_t failAfter_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

// Reads `text` as file type `type`.
inline std::string load(FileJob& s, int32_t type, const std::string& text,
                        std::size_t step = 1 << 20) {
    TrickleSource in(text, step);
    return formats::readAs(s.job, s.settings.language, type, in);
}

// The writer's text for the image (empty when it refuses).
inline std::string emit(FileJob& s, int32_t type, std::string* refusal = nullptr) {
    formats::MemorySink sink;
    // saveTo returns the refusal message, which is empty when the writer accepted; the sink's text
    // is returned either way.
    const std::string r = formats::saveTo(s.job.image, s.settings.language, type, sink);
    if (refusal != nullptr) {
        *refusal = r;
    }
    return sink.text;
}

// Bytes stored from `adr` on.
inline void put(FileJob& s, int32_t adr, const std::vector<uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        s.job.image.writeByte(adr + static_cast<int32_t>(i), bytes[i]);
    }
}

inline std::vector<uint8_t> bytesAt(const FileJob& s, int32_t adr, std::size_t n) {
    std::vector<uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(s.job.image.byteAt(adr + static_cast<int32_t>(i)));
    }
    return out;
}

// A fixed seed gives the same bytes on every run; each byte is the low 8 bits of one mt19937 draw.
inline std::vector<uint8_t> randomBytes(std::size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        b = static_cast<uint8_t>(rng());
    }
    return v;
}

// Both images hold the same bytes everywhere and the same marks.
inline ::testing::AssertionResult sameImage(const MemoryImage& a, const MemoryImage& b) {
    if (a.startAddress != b.startAddress || a.endAddress != b.endAddress ||
        a.firstDataAddress != b.firstDataAddress) {
        return ::testing::AssertionFailure()
               << "marks differ: " << a.startAddress << ".." << a.endAddress << " first "
               << a.firstDataAddress << " vs " << b.startAddress << ".." << b.endAddress
               << " first " << b.firstDataAddress;
    }
    constexpr std::size_t kChunk = 1 << 16;
    std::vector<uint8_t> ca(kChunk);
    std::vector<uint8_t> cb(kChunk);
    // After the marks match, walks the whole address space in 64 KiB chunks up to kLastAddress,
    // copying the same range from both images.
    for (int32_t from = 0; from <= MemoryImage::kLastAddress;
         from += static_cast<int32_t>(kChunk)) {
        a.copyBytes(from, kChunk, ca.data());
        b.copyBytes(from, kChunk, cb.data());
        if (ca != cb) {
            // ca differs from cb, so this scan stops at the first differing index; a chunk
            // starting at 0x10000 with i equal to 5 is reported as 0x10005.
            std::size_t i = 0;
            while (ca[i] == cb[i]) {
                ++i;
            }
            return ::testing::AssertionFailure()
                   << "first difference at 0x" << std::hex << (static_cast<std::size_t>(from) + i);
        }
    }
    return ::testing::AssertionSuccess();
}

using zembo::testing::TempDir;

inline void writeFile(const std::string& path, const std::string& content) {
    std::ofstream f(path, std::ios::binary);
    f << content;
}

using zembo::testing::readFile;

}  // namespace zembo::test
