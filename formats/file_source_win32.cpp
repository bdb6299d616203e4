#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "core/utf8_path.h"
#include "formats/byte_io.h"

namespace zembo::formats {

namespace {

// A device (NUL, a COM port) or a pipe has no end the reader could wait
// for: given as an image, it would be read for ever.
class NotAFileCategory : public std::error_category {
  public:
    const char* name() const noexcept override { return "zembo.file"; }
    std::string message(int) const override { return "Not a file but a device or a pipe"; }
};

std::error_code notAPlainFile(unsigned short mode) {
    if ((mode & _S_IFMT) == _S_IFDIR) {
        return std::make_error_code(std::errc::is_a_directory);
    }
    static const NotAFileCategory category;
    return {1, category};
}

}  // namespace

FileSource::~FileSource() {
    if (fd_ >= 0) {
        ::_close(fd_);
    }
}

bool FileSource::open(const std::string& name) {
    error_.clear();
    if (name.empty()) {
        error_ = std::make_error_code(std::errc::no_such_file_or_directory);
        return false;
    }
    // The name is UTF-8; looked at before the open, as opening a serial
    // port alone may already reset the board behind it.
    const std::wstring wide = pathFromUtf8(name).wstring();
    struct _stat64 st {};
    if (::_wstat64(wide.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) != _S_IFREG) {
        error_ = notAPlainFile(st.st_mode);
        return false;
    }
    int fd = -1;
    const errno_t err =
        ::_wsopen_s(&fd, wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0);
    if (err != 0) {
        error_ = std::error_code(err, std::generic_category());
        return false;
    }
    if (::_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
        error_ = notAPlainFile(st.st_mode);
        ::_close(fd);
        return false;
    }
    fd_ = fd;
    failed_ = false;
    return true;
}

std::size_t FileSource::read(char* buf, std::size_t n) {
    if (fd_ < 0 || failed_) {
        return 0;
    }
    const int got = ::_read(fd_, buf, static_cast<unsigned>(std::min<std::size_t>(n, INT_MAX)));
    if (got < 0) {
        failed_ = true;
        return 0;
    }
    return static_cast<std::size_t>(got);
}

bool FileSource::rewind() {
    if (fd_ < 0 || failed_) {
        return false;
    }
    return ::_lseeki64(fd_, 0, SEEK_SET) == 0;
}

}  // namespace zembo::formats
