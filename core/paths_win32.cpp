/*
 * Windows answers to the executable's folder, the user's configuration folder from APPDATA, and
 * whether a folder can be written, tested by creating a file.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cwchar>
#include <string>
#include <system_error>

#include "core/paths.h"
#include "core/system_folders.h"

namespace zembo {

namespace fs = std::filesystem;

fs::path executableDirectory() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got =
            ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (got == 0) {
            std::error_code ec;
            return fs::current_path(ec);
        }
        // GetModuleFileNameW fills the whole buffer when it truncates the name, so a shorter
        // result is the complete name; otherwise the buffer doubles (260, 520, ...) and the call
        // repeats.
        if (got < name.size()) {
            name.resize(got);
            return fs::path(name).parent_path();
        }
        name.resize(name.size() * 2);
    }
}

fs::path userConfigurationFolder() {
    const wchar_t* appData = ::_wgetenv(L"APPDATA");
    if (appData && *appData) {
        return fs::path(appData);
    }
    return {};
}

bool folderIsWritable(const fs::path& folder) {
    // Windows' access() knows only the read-only attribute, which folders
    // do not honour: a file created and removed again is the real answer.
    const fs::path probe =
        folder / (L".zembo-write-test-" + std::to_wstring(::GetCurrentProcessId()));
    // CREATE_NEW fails if the probe already exists, the process id keeps two running programs
    // apart, and FILE_FLAG_DELETE_ON_CLOSE removes the file at CloseHandle.
    const HANDLE file =
        ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::CloseHandle(file);
    return true;
}

}  // namespace zembo
