#pragma once

#include <string>
#include <vector>

namespace zembo {

// A library opened while the program runs, for calls that few runs make:
// linked instead, it and everything it needs would be loaded and relocated
// at every start. Once loaded it stays until the program ends, whatever
// becomes of this object: the libraries loaded so (libftdi1 with libusb,
// libpq with its TLS) keep state of their own that outlives any one use.
class SharedLibrary {
  public:
    // Loads the first of `files` that loads (names as the loader finds
    // them, with their ABI version: "libpq.so.5").
    explicit SharedLibrary(std::vector<std::string> files);

    bool loaded() const { return handle_ != nullptr; }
    // The file that loaded.
    const std::string& file() const { return file_; }
    // Why the library, or the last call asked for, could not be had:
    // "cannot load FILE: …" or "cannot use FILE: …".
    const std::string& error() const { return error_; }

    // Sets `function` to the library's call `name`; false, with error()
    // saying why, when there is no such call. `F` is the call's pointer
    // type, best taken from the library's own header with decltype.
    template <typename F>
    bool find(const char* name, F& function) {
        void* found = symbol(name);
        if (!found) {
            return false;
        }
        function = reinterpret_cast<F>(found);
        return true;
    }

  private:
    void* symbol(const char* name);

    void* handle_ = nullptr;
    std::string file_;
    std::string error_;
};

}  // namespace zembo
