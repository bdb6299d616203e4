#include "link/ftdi_d2xx.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

namespace zembo {

namespace {

// The library's types, as its documentation gives them.
using FtHandle = void*;
using FtResult = ULONG;

// FT_DEVICE_LIST_INFO_NODE.
struct FtListNode {
    ULONG flags;
    ULONG type;
    ULONG id;
    DWORD locationId;
    char serialNumber[16];
    char description[64];
    FtHandle handle;
};

// The longest description and serial number the library hands out, with
// their terminating zero.
constexpr std::size_t kDescriptionSize = 64;
constexpr std::size_t kSerialNumberSize = 16;
// FT_ListDevices writes into a caller's buffer without being told its size;
// room beyond the field costs nothing.
constexpr std::size_t kListedDescriptionSize = 256;

std::string systemErrorText(DWORD error) {
    char* text = nullptr;
    const DWORD n = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
        reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = n > 0 && text ? std::string(text, n) : "error " + std::to_string(error);
    ::LocalFree(text);
    while (!result.empty() && std::strchr("\r\n .", result.back())) {
        result.pop_back();
    }
    return result;
}

std::wstring wideText(const std::string& utf8) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(n, 1)), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), n);
    return wide;
}

// A fixed field of the library's, zero-terminated or filling it.
template <std::size_t N>
std::string fieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

}  // namespace

// The calls this layer makes, found in the loaded library.
struct FtdiApi {
    FtResult(WINAPI* FT_ListDevices)(void*, void*, DWORD) = nullptr;
    FtResult(WINAPI* FT_OpenEx)(void*, DWORD, FtHandle*) = nullptr;
    FtResult(WINAPI* FT_Close)(FtHandle) = nullptr;
    FtResult(WINAPI* FT_GetQueueStatus)(FtHandle, DWORD*) = nullptr;
    FtResult(WINAPI* FT_Read)(FtHandle, void*, DWORD, DWORD*) = nullptr;
    FtResult(WINAPI* FT_Write)(FtHandle, void*, DWORD, DWORD*) = nullptr;
    FtResult(WINAPI* FT_CreateDeviceInfoList)(DWORD*) = nullptr;
    FtResult(WINAPI* FT_GetDeviceInfoList)(FtListNode*, DWORD*) = nullptr;
    FtResult(WINAPI* FT_GetDeviceInfo)(FtHandle, ULONG*, DWORD*, char*, char*, void*) = nullptr;
    FtResult(WINAPI* FT_SetLatencyTimer)(FtHandle, UCHAR) = nullptr;
};

namespace {

// Loads `file` and finds every call of FtdiApi in it; null with `error`
// set when either fails. The library stays loaded: the driver keeps state
// in it that outlives any one use.
std::unique_ptr<FtdiApi> loadApi(const char* file, std::string& error) {
    const HMODULE library = ::LoadLibraryW(wideText(file).c_str());
    if (!library) {
        error = std::string("cannot load ") + file + ": " + systemErrorText(::GetLastError());
        return nullptr;
    }
    auto api = std::make_unique<FtdiApi>();
    const auto find = [&](const char* name, auto& function) {
        const FARPROC found = ::GetProcAddress(library, name);
        if (!found) {
            error = std::string("cannot use ") + file + ": " + name + " not found";
            return false;
        }
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
            reinterpret_cast<void*>(found));
        return true;
    };
#define ZEMBO_FIND(name) find(#name, api->name)
    const bool complete = ZEMBO_FIND(FT_ListDevices) && ZEMBO_FIND(FT_OpenEx) &&
                          ZEMBO_FIND(FT_Close) && ZEMBO_FIND(FT_GetQueueStatus) &&
                          ZEMBO_FIND(FT_Read) && ZEMBO_FIND(FT_Write) &&
                          ZEMBO_FIND(FT_CreateDeviceInfoList) && ZEMBO_FIND(FT_GetDeviceInfoList) &&
                          ZEMBO_FIND(FT_GetDeviceInfo) && ZEMBO_FIND(FT_SetLatencyTimer);
#undef ZEMBO_FIND
    if (!complete) {
        return nullptr;
    }
    return api;
}

// FT_OpenEx, and the latency the link needs on what it opened.
FtStatus openDevice(const FtdiApi* api, const char* name, DWORD how, FtHandle& opened) {
    if (!api) {
        return FT_DEVICE_NOT_FOUND;
    }
    opened = nullptr;
    const FtResult status = api->FT_OpenEx(const_cast<char*>(name), how, &opened);
    if (status != FT_OK) {
        return status;
    }
    api->FT_SetLatencyTimer(opened, FtdiD2xx::kLatencyTimerMs);
    return FT_OK;
}

// Hands out the next handle of ours for what the library opened.
template <typename OpenDevices>
D2xx::Handle keepOpened(OpenDevices& open, D2xx::Handle& nextHandle, FtHandle opened) {
    const D2xx::Handle handle = nextHandle++;
    auto& device = open[handle];
    device = std::make_unique<typename OpenDevices::mapped_type::element_type>();
    device->handle = opened;
    return handle;
}

}  // namespace

// The handles handed out are our own numbers: a handle the library never
// gave must not reach it, whose calls do not all check theirs.
struct FtdiD2xx::Device {
    FtHandle handle = nullptr;
};

FtdiD2xx::FtdiD2xx(const char* library) : api_(loadApi(library, loadError_)) {}

FtdiD2xx::~FtdiD2xx() {
    for (auto& entry : open_) {
        api_->FT_Close(entry.second->handle);
    }
}

FtdiD2xx::Device* FtdiD2xx::find(Handle handle) {
    const auto it = open_.find(handle);
    return it == open_.end() ? nullptr : it->second.get();
}

FtStatus FtdiD2xx::listDeviceCount(uint32_t& count) {
    count = 0;
    if (!api_) {
        return FT_IO_ERROR;
    }
    DWORD n = 0;
    const FtResult status = api_->FT_ListDevices(&n, nullptr, FT_LIST_NUMBER_ONLY);
    if (status == FT_OK) {
        count = n;
    }
    return status;
}

FtStatus FtdiD2xx::listDescription(uint32_t index, std::span<char> buffer) {
    if (buffer.empty()) {
        return FT_INVALID_PARAMETER;
    }
    if (!api_) {
        return FT_DEVICE_NOT_FOUND;
    }
    std::array<char, kListedDescriptionSize> text{};
    const FtResult status =
        api_->FT_ListDevices(reinterpret_cast<void*>(static_cast<std::uintptr_t>(index)),
                             text.data(), FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION);
    if (status != FT_OK) {
        return status;
    }
    const std::size_t n = std::min(strnlen(text.data(), text.size()), buffer.size() - 1);
    std::memcpy(buffer.data(), text.data(), n);
    buffer[n] = 0;
    return FT_OK;
}

FtStatus FtdiD2xx::openByDescription(const char* description, Handle& handle) {
    FtHandle opened = nullptr;
    const FtStatus status = openDevice(api_.get(), description, FT_OPEN_BY_DESCRIPTION, opened);
    if (status == FT_OK) {
        handle = keepOpened(open_, nextHandle_, opened);
    }
    return status;
}

FtStatus FtdiD2xx::openBySerialNumber(const char* serialNumber, Handle& handle) {
    // A device without a serial number cannot be asked for by one.
    if (!serialNumber || !*serialNumber) {
        return FT_DEVICE_NOT_FOUND;
    }
    FtHandle opened = nullptr;
    const FtStatus status = openDevice(api_.get(), serialNumber, FT_OPEN_BY_SERIAL_NUMBER, opened);
    if (status == FT_OK) {
        handle = keepOpened(open_, nextHandle_, opened);
    }
    return status;
}

FtStatus FtdiD2xx::createDeviceInfoList(uint32_t& count) {
    count = 0;
    infoList_.clear();
    if (!api_) {
        return FT_IO_ERROR;
    }
    DWORD n = 0;
    FtResult status = api_->FT_CreateDeviceInfoList(&n);
    if (status != FT_OK || n == 0) {
        return status;
    }
    std::vector<FtListNode> nodes(n);
    status = api_->FT_GetDeviceInfoList(nodes.data(), &n);
    if (status != FT_OK) {
        return status;
    }
    nodes.resize(std::min<std::size_t>(n, nodes.size()));
    for (const FtListNode& node : nodes) {
        infoList_.push_back({node.id, fieldText(node.serialNumber), fieldText(node.description)});
    }
    count = static_cast<uint32_t>(infoList_.size());
    return FT_OK;
}

FtStatus FtdiD2xx::getDeviceInfoList(std::vector<FtDeviceInfo>& list) {
    list = infoList_;
    return FT_OK;
}

FtStatus FtdiD2xx::getDeviceInfo(Handle handle, FtDeviceInfo& info) {
    const Device* device = find(handle);
    if (!device) {
        return FT_INVALID_HANDLE;
    }
    ULONG type = 0;
    DWORD id = 0;
    char serialNumber[kSerialNumberSize] = {};
    char description[kDescriptionSize] = {};
    const FtResult status =
        api_->FT_GetDeviceInfo(device->handle, &type, &id, serialNumber, description, nullptr);
    if (status != FT_OK) {
        return status;
    }
    info = {id, fieldText(serialNumber), fieldText(description)};
    return FT_OK;
}

FtStatus FtdiD2xx::close(Handle handle) {
    const auto it = open_.find(handle);
    if (it == open_.end()) {
        return FT_INVALID_HANDLE;
    }
    const FtResult status = api_->FT_Close(it->second->handle);
    open_.erase(it);
    return status;
}

FtStatus FtdiD2xx::queueStatus(Handle handle, uint32_t& bytes) {
    bytes = 0;
    const Device* device = find(handle);
    if (!device) {
        return FT_INVALID_HANDLE;
    }
    DWORD n = 0;
    const FtResult status = api_->FT_GetQueueStatus(device->handle, &n);
    if (status == FT_OK) {
        bytes = n;
    }
    return status;
}

FtStatus FtdiD2xx::read(Handle handle, uint8_t* buffer, uint32_t count, uint32_t& bytesRead) {
    bytesRead = 0;
    uint32_t queued = 0;
    if (const FtStatus status = queueStatus(handle, queued); status != FT_OK) {
        return status;
    }
    const DWORD want = std::min(count, queued);
    if (want == 0) {
        return FT_OK;
    }
    DWORD got = 0;
    const FtResult status = api_->FT_Read(find(handle)->handle, buffer, want, &got);
    bytesRead = std::min<DWORD>(got, want);
    return status;
}

FtStatus FtdiD2xx::write(Handle handle, const uint8_t* buffer, uint32_t count,
                         uint32_t& bytesWritten) {
    bytesWritten = 0;
    const Device* device = find(handle);
    if (!device) {
        return FT_INVALID_HANDLE;
    }
    DWORD written = 0;
    const FtResult status =
        api_->FT_Write(device->handle, const_cast<uint8_t*>(buffer), count, &written);
    bytesWritten = std::min<DWORD>(written, count);
    return status;
}

}  // namespace zembo
