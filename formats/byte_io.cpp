#include "formats/byte_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace zembo::formats {

namespace fs = std::filesystem;

std::size_t MemorySource::read(char* buf, std::size_t n) {
    const std::size_t take = std::min(n, size_ - pos_);
    if (take > 0) {
        std::memcpy(buf, data_ + pos_, take);
        pos_ += take;
    }
    return take;
}

FileSource::~FileSource() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool FileSource::open(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    // Non-blocking for the open alone, so that a pipe without a writer reads
    // as empty instead of stopping the program.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    fd_ = fd;
    failed_ = false;
    return true;
}

std::size_t FileSource::read(char* buf, std::size_t n) {
    if (fd_ < 0 || failed_) {
        return 0;
    }
    for (;;) {
        const ssize_t got = ::read(fd_, buf, n);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            failed_ = true;
            return 0;
        }
    }
}

bool FileSource::rewind() {
    if (fd_ < 0 || failed_) {
        return false;
    }
    return ::lseek(fd_, 0, SEEK_SET) == 0;
}

bool LineReader::fill() {
    pos_ = 0;
    len_ = source_.read(buf_.get(), BUF_SIZE);
    return len_ > 0;
}

LineReader::Status LineReader::next(std::string& line) {
    line.clear();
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
            if (line.size() < MAX_LINE) {
                line.append(b + pos_, std::min(i - pos_, MAX_LINE - line.size()));
            }
            if (i < len_) {
                const char end = b[i];
                pos_ = i + 1;
                if (end == '\r') {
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
        while (p < i && line.size() < MAX_LINE) {
            const std::size_t take = std::min(i - p, MAX_LINE - line.size());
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
    pos_ = len_ = 0;
    if (!source_.rewind()) {
        return Probe::Error;
    }
    return cr ? Probe::CrSeen : Probe::NoCr;
}

FileSink::~FileSink() {
    discard();
}

void FileSink::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

bool FileSink::create(const std::string& name) {
    discard();
    ok_ = true;
    if (name.empty()) {
        return false;
    }
    std::error_code ec;
    fs::path target(name);
    struct stat st {};
    const bool exists = ::stat(name.c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode)) {
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            // A device or a pipe (standard output, say) is written in place;
            // there is nothing to replace.
            const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0) {
                return false;
            }
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0) {
                ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            }
            fd_ = fd;
            target_.clear();
            return true;
        }
        // Writing through a link replaces the file it points to, not the link.
        if (fs::is_symlink(target, ec)) {
            const fs::path real = fs::canonical(target, ec);
            if (ec) {
                return false;
            }
            target = real;
        }
        // A file the user may not write stays as it is, as it would if it
        // were opened for writing in place.
        if (::access(target.c_str(), W_OK) != 0) {
            return false;
        }
    }
    static std::atomic<unsigned> counter{0};
    const auto stamp = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = target.string() + ".~" + std::to_string(::getpid()) + "-" +
                           std::to_string(counter++) + "-" + std::to_string(stamp % 100000) + "~";
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        if (exists) {
            ::fchmod(fd, st.st_mode & 07777);
        }
        fd_ = fd;
        temp_ = std::move(temp);
        target_ = target.string();
        return true;
    }
    return false;
}

bool FileSink::write(const char* data, std::size_t n) {
    if (fd_ < 0 || !ok_) {
        return false;
    }
    while (n > 0) {
        const ssize_t put = ::write(fd_, data, n);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok_ = false;
            return false;
        }
        if (put == 0) {
            ok_ = false;
            return false;
        }
        data += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

bool FileSink::commit() {
    if (fd_ < 0 || !ok_) {
        discard();
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        discard();
        return false;
    }
    if (temp_.empty()) {
        return true;  // written in place
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        discard();
        return false;
    }
    temp_.clear();
    return true;
}

bool TextOut::flush() {
    if (!ok_) {
        return false;
    }
    if (!buf_.empty()) {
        ok_ = sink_.write(buf_.data(), buf_.size());
        buf_.clear();
    }
    return ok_;
}

}  // namespace zembo::formats
