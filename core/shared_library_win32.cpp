/*
 * Opens the first of the given UTF-8 names with LoadLibraryW and finds calls with GetProcAddress;
 * a failed load carries the system's text for the error, a missing call only its name.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "core/shared_library.h"
#include "core/utf8_path.h"

namespace zembo {

namespace {

// The system's text for the last error, without its line end.
std::string lastErrorText() {
    // Taken first, before FormatMessageA or any other call can change the thread's last error.
    const DWORD code = ::GetLastError();
    char* text = nullptr;
    const DWORD size = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates `text`, freed just below; `size`
    // counts the characters without the terminating null.
    std::string result = size > 0 && text ? std::string(text, size) : "";
    ::LocalFree(text);
    // System messages end in a line break, which would split the "cannot load FILE: …" line.
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) {
        result.pop_back();
    }
    // With no system text for the code, the number itself is shown.
    return result.empty() ? "error " + std::to_string(code) : result;
}

}  // namespace

SharedLibrary::SharedLibrary(std::vector<std::string> files) {
    std::string tried;
    std::string why;
    for (const std::string& file : files) {
        // The names are UTF-8 like every path of the program.
        handle_ = ::LoadLibraryW(pathFromUtf8(file).c_str());
        if (handle_) {
            file_ = file;
            return;
        }
        why = lastErrorText();
        tried += (tried.empty() ? "" : " or ") + file;
    }
    error_ = tried.empty() ? "cannot load: no library named" : "cannot load " + tried + ": " + why;
}

void* SharedLibrary::symbol(const char* name) {
    if (!handle_) {
        return nullptr;
    }
    FARPROC found = ::GetProcAddress(static_cast<HMODULE>(handle_), name);
    if (!found) {
        error_ = "cannot use " + file_ + ": " + std::string(name) + " not found";
        return nullptr;
    }
    return reinterpret_cast<void*>(found);
}

}  // namespace zembo
