/*
 * Implements the reading side of the byte streams and TextOut's flush. LineReader refills a 64 KiB
 * buffer from its ByteSource and cuts lines out of it with memchr, keeping pos_ and len_ between
 * calls so a line may span refills. The end of input is told apart from a read failure by asking
 * the source's failed(). probeLineEnd consumes input and then rewinds the source, leaving the
 * reader at the start again.
 */
#include "formats/byte_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zembo::formats {

std::size_t MemorySource::read(char* buf, std::size_t n) {
    // At the end take is 0, which readers treat as end of input.
    const std::size_t take = std::min(n, size_ - pos_);
    if (take > 0) {
        std::memcpy(buf, data_ + pos_, take);
        pos_ += take;
    }
    return take;
}

bool LineReader::fill() {
    pos_ = 0;
    len_ = source_.read(buf_.get(), kBufSize);
    return len_ > 0;
}

LineReader::Status LineReader::next(std::string& line) {
    line.clear();
    // The call after the last line, with or without its line end, lands here and returns End, or
    // Error if the source failed.
    if (pos_ == len_ && !fill()) {
        return source_.failed() ? Status::Error : Status::End;
    }
    if (mode_ == LineMode::Whole) {
        for (;;) {
            const char* b = buf_.get();
            // The first LF, then a CR before it if there is one.
            const void* lf = std::memchr(b + pos_, '\n', len_ - pos_);
            std::size_t i =
                lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - b) : len_;
            if (const void* cr = std::memchr(b + pos_, '\r', i - pos_)) {
                i = static_cast<std::size_t>(static_cast<const char*>(cr) - b);
            }
            if (line.size() < kMaxLine) {
                // Past 255 characters the rest is still scanned up to the line end but not kept.
                line.append(b + pos_, std::min(i - pos_, kMaxLine - line.size()));
            }
            if (i < len_) {
                const char end = b[i];
                pos_ = i + 1;
                if (end == '\r') {
                    // A CR as the buffer's last byte needs a refill to see whether an LF follows,
                    // so a CR LF split across refills still counts as one line end.
                    if (pos_ == len_ && !fill()) {
                        return source_.failed() ? Status::Error : Status::Line;
                    }
                    if (buf_[pos_] == '\n') {
                        ++pos_;
                    }
                }
                return Status::Line;
            }
            pos_ = len_;
            if (!fill()) {
                return source_.failed() ? Status::Error : Status::Line;
            }
        }
    }
    for (;;) {
        const char* b = buf_.get();
        const void* lf = std::memchr(b + pos_, '\n', len_ - pos_);
        const std::size_t i =
            lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - b) : len_;
        // Take the piece in bulk, then drop the control characters and
        // blanks from what was taken; the cut at 255 counts what is kept.
        std::size_t p = pos_;
        // Example: a 300-character piece whose first 255 hold 100 blanks keeps 155, then takes the
        // last 45, so 200 characters are kept rather than 155.
        while (p < i && line.size() < kMaxLine) {
            const std::size_t take = std::min(i - p, kMaxLine - line.size());
            const std::size_t from = line.size();
            line.append(b + p, take);
            p += take;
            const auto kept =
                std::remove_if(line.begin() + static_cast<std::ptrdiff_t>(from), line.end(),
                               [](char c) { return static_cast<unsigned char>(c) <= 32; });
            line.erase(kept, line.end());
        }
        if (i < len_) {
            pos_ = i + 1;
            return Status::Line;
        }
        pos_ = len_;
        if (!fill()) {
            return source_.failed() ? Status::Error : Status::Line;
        }
    }
}

LineReader::Probe LineReader::probeLineEnd() {
    bool cr = false;
    bool done = false;
    while (!done) {
        if (pos_ == len_ && !fill()) {
            if (source_.failed()) {
                return Probe::Error;
            }
            break;
        }
        const char* b = buf_.get();
        for (; pos_ < len_; ++pos_) {
            if (b[pos_] == '\n') {
                done = true;
                break;
            }
            if (b[pos_] == '\r') {
                cr = true;
            }
        }
    }
    // The buffer is emptied along with the rewind, so the next read starts from the source's first
    // byte.
    pos_ = len_ = 0;
    if (!source_.rewind()) {
        return Probe::Error;
    }
    return cr ? Probe::CrSeen : Probe::NoCr;
}

bool TextOut::flush() {
    if (!ok_) {
        return false;
    }
    if (!buf_.empty()) {
        ok_ = sink_.write(buf_.data(), buf_.size());
        // The buffer is dropped even after a failed write, and ok_ stays false, so later puts are
        // ignored.
        buf_.clear();
    }
    return ok_;
}

}  // namespace zembo::formats
