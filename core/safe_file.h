#pragma once

// The one way this program replaces a file it overwrites: settings, images,
// scenes, the virtual box's state. The new content goes to a temporary file
// of its own beside the target, is flushed to disk and only then renamed over
// the target, and the folder is synced after the rename. A reader, another
// instance of the program saving the same file at the same moment, or a power
// cut therefore sees either the old file or the new one whole, never a mix
// and never an empty file.
//
// What is kept of the old file: its permission bits. A symbolic link stays a
// link; the file it points to is replaced. A device or a pipe (standard
// output, say) is written in place, as there is nothing to replace. A file the
// user may write in a folder the user may not write (a shared image in a
// read-only folder) is written in place too, since no temporary file can be
// made beside it; such a save is no longer all-or-nothing.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace zembo {

class SafeFileWriter {
  public:
    // How the temporary file is created: the path to create and the mode
    // bits; returns an open descriptor or -1 with errno set. Tests pass one
    // that fails, to show what happens in a folder that cannot be written.
    using TemporaryOpener = int (*)(const char* path, unsigned mode);

    SafeFileWriter() = default;
    explicit SafeFileWriter(TemporaryOpener opener) : openTemporary_(opener) {}
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;
    // A file not committed is discarded; the target stays as it was (unless
    // it was being written in place).
    ~SafeFileWriter();

    // Starts writing the target. False when it cannot be written: a folder,
    // a missing folder, a file the user may not write, or a new file in a
    // folder the user may not write.
    bool open(const std::filesystem::path& target);
    // False once any write has failed; later writes do nothing.
    bool write(const void* data, std::size_t size);
    bool write(std::string_view text) { return write(text.data(), text.size()); }
    // Flushes the new content to disk and puts it in the target's place.
    // False when anything failed; the temporary file is then removed.
    bool commit();

    // Why the last open, write or commit failed.
    std::error_code error() const { return error_; }
    // True when the target is being written in place (device, pipe, or
    // a folder that cannot take a temporary file).
    bool inPlace() const { return fd_ >= 0 && temp_.empty(); }

  private:
    bool fail(int err);
    void discard();

    TemporaryOpener openTemporary_ = nullptr;
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool ok_ = false;
    bool regular_ = false;
    std::error_code error_;
};

// The whole new content of a file in one call, as SafeFileWriter writes it.
// Empty on success, else why it failed.
std::error_code replaceFile(const std::filesystem::path& target, std::string_view content);

}  // namespace zembo
