#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <string>

#include "station/process_identity.h"

namespace zembo::station {

namespace {

// Windows' own id of the installation, which a copied disk image keeps:
// hence the computer's name beside it, as on Linux.
std::string machineGuid() {
    char value[128] = {};
    DWORD size = sizeof value;
    if (::RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography", "MachineGuid",
                       RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, value,
                       &size) != ERROR_SUCCESS) {
        return {};
    }
    return value;
}

// A handle that is closed with the scope.
struct ProcessHandle {
    HANDLE handle;
    explicit ProcessHandle(int64_t pid)
        : handle(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid))) {
    }
    ~ProcessHandle() {
        if (handle) {
            ::CloseHandle(handle);
        }
    }
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
};

bool hasEnded(HANDLE process) {
    DWORD code = 0;
    return ::GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
}

}  // namespace

std::string thisHostName() {
    char host[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof host;
    if (!::GetComputerNameA(host, &size)) {
        host[0] = '\0';
    }
    return host;
}

std::string thisMachine() {
    const std::string id = machineGuid();
    return thisHostName() + (id.empty() ? "" : " " + id);
}

int64_t thisProcessId() {
    return ::GetCurrentProcessId();
}

std::string processStart(int64_t pid) {
    const ProcessHandle process(pid);
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!process.handle || hasEnded(process.handle) ||
        !::GetProcessTimes(process.handle, &created, &exited, &kernel, &user)) {
        return {};
    }
    // The creation time in 100 ns steps since 1601: no later process under
    // the same id has it, in this boot or another.
    const uint64_t ticks =
        static_cast<uint64_t>(created.dwHighDateTime) << 32 | created.dwLowDateTime;
    return std::to_string(ticks);
}

bool processRuns(int64_t pid) {
    const ProcessHandle process(pid);
    if (!process.handle) {
        // A process of another user may refuse to be asked: it runs.
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    }
    return !hasEnded(process.handle);
}

}  // namespace zembo::station
