#pragma once

// The byte streams the image readers and writers work on. Readers take any
// ByteSource (a file, or memory for tests and fuzzing); writers put their
// text into a TextOut that feeds a ByteSink (a file written beside its
// target and renamed over it, or memory).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "core/safe_file.h"

namespace zembo::formats {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Up to `n` bytes into `buf`; 0 at the end and on failure.
    virtual std::size_t read(char* buf, std::size_t n) = 0;
    // True once a read has failed.
    virtual bool failed() const = 0;
    // Back to the first byte; false when the source cannot go back.
    virtual bool rewind() = 0;
};

class MemorySource : public ByteSource {
  public:
    MemorySource(const void* data, std::size_t size)
        : data_(static_cast<const char*>(data)), size_(size) {}
    explicit MemorySource(std::string_view text) : MemorySource(text.data(), text.size()) {}

    std::size_t read(char* buf, std::size_t n) override;
    bool failed() const override { return false; }
    bool rewind() override {
        pos_ = 0;
        return true;
    }

  private:
    const char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

class FileSource : public ByteSource {
  public:
    FileSource() = default;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    ~FileSource() override;

    // False when the name cannot be opened for reading or names no plain
    // file (a folder, a device, a pipe). Never blocks, not even on a pipe
    // without a writer.
    bool open(const std::string& name);

    std::size_t read(char* buf, std::size_t n) override;
    bool failed() const override { return failed_; }
    bool rewind() override;

    // Why the last open failed.
    std::error_code error() const { return error_; }

  private:
    int fd_ = -1;
    bool failed_ = false;
    std::error_code error_;
};

// How a text reader splits its input into lines.
enum class LineMode {
    // A line ends at CR LF, CR or LF; every character stays.
    Whole,
    // A line ends at LF only; characters of code 32 and below are dropped.
    LfDropControl,
};

// Lines of at most 255 characters; the rest of a longer line is lost. A line
// end at the very end of the input does not start another (empty) line.
class LineReader {
  public:
    static constexpr std::size_t kMaxLine = 255;

    enum class Status { Line, End, Error };

    LineReader(ByteSource& source, LineMode mode)
        : source_(source), mode_(mode), buf_(new char[kBufSize]) {}
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    void setMode(LineMode mode) { mode_ = mode; }
    Status next(std::string& line);

    // The Intel HEX reader's probe: reads up to the first LF (or the end) and
    // tells whether a CR came before it, then goes back to the start.
    enum class Probe { CrSeen, NoCr, Error };
    Probe probeLineEnd();

  private:
    bool fill();  // false at the end or on failure

    ByteSource& source_;
    LineMode mode_;
    static constexpr std::size_t kBufSize = 1 << 16;
    std::unique_ptr<char[]> buf_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // False when the bytes could not all be written.
    virtual bool write(const char* data, std::size_t n) = 0;
};

class MemorySink : public ByteSink {
  public:
    bool write(const char* data, std::size_t n) override {
        text.append(data, n);
        return true;
    }
    std::string text;
};

// A file written through the program's one safe-replace writer: beside its
// target, flushed to disk and renamed over it only once every byte is
// written, so a failed save never costs the old file.
class FileSink : public ByteSink {
  public:
    // False when the target cannot be written: a folder, a missing folder,
    // a write-protected file or folder.
    bool create(const std::string& name) { return writer_.open(name); }
    bool write(const char* data, std::size_t n) override { return writer_.write(data, n); }
    // Puts the new file in the target's place.
    bool commit() { return writer_.commit(); }
    // Why create or commit failed.
    std::error_code error() const { return writer_.error(); }

  private:
    SafeFileWriter writer_;
};

// Buffered text output; collects whole lines and hands them to the sink in
// large blocks. After a failed write it drops everything and ok() is false.
class TextOut {
  public:
    explicit TextOut(ByteSink& sink) : sink_(sink) { buf_.reserve(kFlushAt + 256); }
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    void put(const char* data, std::size_t n) {
        if (!ok_) {
            return;
        }
        buf_.append(data, n);
        if (buf_.size() >= kFlushAt) {
            flush();
        }
    }
    void put(std::string_view s) { put(s.data(), s.size()); }
    bool flush();
    bool ok() const { return ok_; }

  private:
    static constexpr std::size_t kFlushAt = 1 << 16;
    ByteSink& sink_;
    std::string buf_;
    bool ok_ = true;
};

}  // namespace zembo::formats
