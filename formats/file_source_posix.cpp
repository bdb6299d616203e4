#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "formats/byte_io.h"

namespace zembo::formats {

namespace {

// A device (/dev/zero, a serial port) or a pipe has no end the reader could
// wait for: given as an image, it would be read for ever.
class NotAFileCategory : public std::error_category {
  public:
    const char* name() const noexcept override { return "zembo.file"; }
    std::string message(int) const override { return "Not a file but a device or a pipe"; }
};

std::error_code notAPlainFile(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) {
        return std::make_error_code(std::errc::is_a_directory);
    }
    static const NotAFileCategory category;
    return {1, category};
}

}  // namespace

FileSource::~FileSource() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool FileSource::open(const std::string& name) {
    error_.clear();
    if (name.empty()) {
        error_ = std::make_error_code(std::errc::no_such_file_or_directory);
        return false;
    }
    // Looked at before the open: opening a serial port alone may already
    // reset the board behind it.
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error_ = notAPlainFile(st);
        return false;
    }
    // Non-blocking for the open alone, so that a pipe put in the file's
    // place meanwhile cannot stop the program.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error_ = std::error_code(errno, std::generic_category());
        return false;
    }
    if (::fstat(fd, &st) != 0) {
        error_ = std::error_code(errno, std::generic_category());
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error_ = notAPlainFile(st);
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

}  // namespace zembo::formats
