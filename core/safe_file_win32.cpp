#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// After windows.h: the C runtime's descriptors and their Win32 handles.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include "core/safe_file.h"

#include "core/safe_file_names.h"
#include "core/utf8_path.h"

namespace zembo {

namespace fs = std::filesystem;

namespace {

// `path` is UTF-8, as every name the program holds.
int openTemporaryFile(const char* path, unsigned /*mode*/) {
    int fd = -1;
    const errno_t err = ::_wsopen_s(&fd, pathFromUtf8(path).c_str(),
                                    _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                                    _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (err != 0) {
        errno = err;
        return -1;
    }
    return fd;
}

int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

// Windows refuses to replace a file another program holds open (a viewer,
// a virus scanner looking at the new file), where Linux allows it. Such a
// hold is mostly brief: the move is tried again for about two seconds.
bool moveIntoPlace(const std::wstring& temp, const std::wstring& target, DWORD& error) {
    constexpr int kAttempts = 40;
    constexpr auto kPause = std::chrono::milliseconds(50);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Write-through: the move is on the disk when the call returns.
        if (::MoveFileExW(temp.c_str(), target.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        error = ::GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED &&
            error != ERROR_LOCK_VIOLATION) {
            return false;
        }
        std::this_thread::sleep_for(kPause);
    }
    return false;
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
        ::_close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::DeleteFileW(pathFromUtf8(temp_).c_str());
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
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            return fail(EISDIR);
        }
        // A file the user may not write stays as it is.
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            return fail(EACCES);
        }
    }
    const TemporaryOpener opener = openTemporary_ ? openTemporary_ : openTemporaryFile;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = temporaryNameBeside(target, ::GetCurrentProcessId());
        const int fd = opener(temp.c_str(), 0666);
        if (fd >= 0) {
            fd_ = fd;
            temp_ = std::move(temp);
            target_ = utf8FromPath(target);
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
            int inPlace = -1;
            const errno_t openError =
                ::_wsopen_s(&inPlace, target.c_str(),
                            _O_WRONLY | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0);
            if (openError != 0) {
                return fail(openError);
            }
            fd_ = inPlace;
            target_ = utf8FromPath(target);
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
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
        const int put = ::_write(fd_, p, chunk);
        if (put < 0) {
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
    // The data must be on the disk before the name points at it.
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (regular_ && !::FlushFileBuffers(handle)) {
        const int err = errnoOf(::GetLastError());
        ::_close(fd);
        fail(err);
        discard();
        return false;
    }
    if (::_close(fd) != 0) {
        fail(errno);
        discard();
        return false;
    }
    ok_ = false;
    if (temp_.empty()) {
        return true;  // written in place
    }
    DWORD error = 0;
    if (!moveIntoPlace(pathFromUtf8(temp_).wstring(), pathFromUtf8(target_).wstring(), error)) {
        fail(errnoOf(error));
        discard();
        return false;
    }
    temp_.clear();
    return true;
}

}  // namespace zembo
