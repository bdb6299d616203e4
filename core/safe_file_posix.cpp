
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/safe_file.h"
#include "core/safe_file_names.h"

namespace zembo {

namespace fs = std::filesystem;

namespace {

int openTemporaryFile(const char* path, unsigned mode) {
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
}

// The rename itself lives in the folder; without this a power cut soon after
// a save can bring back the old file. Some file systems cannot sync a
// folder; the save has succeeded all the same.
void syncFolder(const fs::path& target) {
    fs::path folder = target.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

SafeFileWriter::~SafeFileWriter() {
    discard();
}

bool SafeFileWriter::fail(int err) {
    error_ = std::error_code(err != 0 ? err : EIO, std::generic_category());
    ok_ = false;
    return false;
}

void SafeFileWriter::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
    ok_ = false;
}

bool SafeFileWriter::open(const fs::path& target) {
    discard();
    error_.clear();
    regular_ = true;
    if (target.empty()) {
        return fail(ENOENT);
    }
    fs::path real = target;
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode)) {
            return fail(EISDIR);
        }
        if (!S_ISREG(st.st_mode)) {
            // Non-blocking for the open alone, so that a pipe without a
            // reader fails instead of stopping the program.
            const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0) {
                return fail(errno);
            }
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0) {
                ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            }
            fd_ = fd;
            regular_ = false;
            target_ = target.string();
            ok_ = true;
            return true;
        }
        std::error_code ec;
        if (fs::is_symlink(target, ec)) {
            real = fs::canonical(target, ec);
            if (ec) {
                return fail(ec.value());
            }
        }
        // A file the user may not write stays as it is, as it would if it
        // were opened for writing in place.
        if (::access(real.c_str(), W_OK) != 0) {
            return fail(errno);
        }
    }
    const TemporaryOpener opener = openTemporary_ ? openTemporary_ : openTemporaryFile;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = temporaryNameBeside(real, static_cast<uint64_t>(::getpid()));
        const int fd = opener(temp.c_str(), 0666);
        if (fd >= 0) {
            if (exists) {
                ::fchmod(fd, st.st_mode & 07777);
            }
            fd_ = fd;
            temp_ = std::move(temp);
            target_ = real.string();
            ok_ = true;
            return true;
        }
        const int err = errno;
        if (err == EEXIST) {
            continue;
        }
        if ((err == EACCES || err == EPERM) && exists) {
            // The folder takes no new file but the file itself may be
            // written: write it where it is.
            const int inPlace = ::open(real.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (inPlace < 0) {
                return fail(errno);
            }
            fd_ = inPlace;
            target_ = real.string();
            ok_ = true;
            return true;
        }
        return fail(err);
    }
    return fail(EEXIST);
}

bool SafeFileWriter::write(const void* data, std::size_t size) {
    if (fd_ < 0 || !ok_) {
        return false;
    }
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd_, p, size);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(errno);
        }
        if (put == 0) {
            return fail(ENOSPC);
        }
        p += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

bool SafeFileWriter::commit() {
    if (fd_ < 0 || !ok_) {
        if (!error_) {
            error_ = std::make_error_code(std::errc::bad_file_descriptor);
        }
        discard();
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    // The data must be on the disk before the name points at it, or a power
    // cut right after the rename leaves an empty file.
    if (regular_ && ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        fail(err);
        discard();
        return false;
    }
    if (::close(fd) != 0) {
        fail(errno);
        discard();
        return false;
    }
    ok_ = false;
    if (temp_.empty()) {
        return true;  // written in place
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        fail(errno);
        discard();
        return false;
    }
    temp_.clear();
    syncFolder(target_);
    return true;
}

}  // namespace zembo
