#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zembo {

// Status codes of the FTDI D2XX calls, by their D2XX numbers.
using FtStatus = uint32_t;
inline constexpr FtStatus FT_OK = 0;
inline constexpr FtStatus FT_INVALID_HANDLE = 1;
inline constexpr FtStatus FT_DEVICE_NOT_FOUND = 2;
inline constexpr FtStatus FT_DEVICE_NOT_OPENED = 3;
inline constexpr FtStatus FT_IO_ERROR = 4;
inline constexpr FtStatus FT_INSUFFICIENT_RESOURCES = 5;
inline constexpr FtStatus FT_INVALID_PARAMETER = 6;
inline constexpr FtStatus FT_OTHER_ERROR = 18;

// The flags the D2XX library takes for the same questions; kept so the
// calls below can be matched with the vendor's documentation.
inline constexpr uint32_t FT_LIST_NUMBER_ONLY = 0x80000000u;
inline constexpr uint32_t FT_LIST_BY_INDEX = 0x40000000u;
inline constexpr uint32_t FT_OPEN_BY_SERIAL_NUMBER = 1;
inline constexpr uint32_t FT_OPEN_BY_DESCRIPTION = 2;

// One row of FT_GetDeviceInfoList (D2XX's FT_DEVICE_LIST_INFO_NODE), as
// far as the link needs it. The strings are empty when the device cannot be
// asked for them (another driver holds it, or no access).
struct FtDeviceInfo {
    uint32_t id = 0;  // vendor id << 16 | product id
    std::string serialNumber;
    std::string description;
    bool operator==(const FtDeviceInfo&) const = default;
};

// The few calls of the FTDI D2XX library the link makes, with D2XX's
// meaning and status codes. The program's implementation sits on libftdi1;
// tests put a scripted fake behind it.
class D2xx {
  public:
    using Handle = std::uintptr_t;

    virtual ~D2xx() = default;

    // FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY).
    virtual FtStatus listDeviceCount(uint32_t& count) = 0;
    // FT_ListDevices(index, buffer, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION):
    // the USB description of device `index`, zero-terminated. Unlike the
    // vendor's call it never writes beyond `buffer`; a longer description is
    // cut.
    virtual FtStatus listDescription(uint32_t index, std::span<char> buffer) = 0;
    // FT_OpenEx(description, FT_OPEN_BY_DESCRIPTION, &handle).
    virtual FtStatus openByDescription(const char* description, Handle& handle) = 0;
    // FT_OpenEx(serialNumber, FT_OPEN_BY_SERIAL_NUMBER, &handle). This and
    // the three calls below answer as a machine without devices unless a
    // layer knows better.
    virtual FtStatus openBySerialNumber(const char* /*serialNumber*/, Handle& /*handle*/) {
        return FT_DEVICE_NOT_FOUND;
    }
    // FT_CreateDeviceInfoList(&count): takes the list of the devices attached
    // now, for getDeviceInfoList.
    virtual FtStatus createDeviceInfoList(uint32_t& count) {
        count = 0;
        return FT_OK;
    }
    // FT_GetDeviceInfoList: the rows of the list createDeviceInfoList took.
    virtual FtStatus getDeviceInfoList(std::vector<FtDeviceInfo>& list) {
        list.clear();
        return FT_OK;
    }
    // FT_GetDeviceInfo: the row of a device opened here.
    virtual FtStatus getDeviceInfo(Handle /*handle*/, FtDeviceInfo& /*info*/) {
        return FT_INVALID_HANDLE;
    }
    // FT_Close.
    virtual FtStatus close(Handle handle) = 0;
    // FT_GetQueueStatus: the number of received bytes waiting to be read.
    virtual FtStatus queueStatus(Handle handle, uint32_t& bytes) = 0;
    // FT_Read: reads up to `count` bytes, as many as have arrived.
    virtual FtStatus read(Handle handle, uint8_t* buffer, uint32_t count, uint32_t& bytesRead) = 0;
    // FT_Write.
    virtual FtStatus write(Handle handle, const uint8_t* buffer, uint32_t count,
                           uint32_t& bytesWritten) = 0;
};

// A machine without any FTDI device: the link then always takes the serial
// port.
class NoD2xx : public D2xx {
  public:
    FtStatus listDeviceCount(uint32_t& count) override {
        count = 0;
        return FT_OK;
    }
    FtStatus listDescription(uint32_t, std::span<char>) override { return FT_DEVICE_NOT_FOUND; }
    FtStatus openByDescription(const char*, Handle&) override { return FT_DEVICE_NOT_FOUND; }
    FtStatus close(Handle) override { return FT_INVALID_HANDLE; }
    FtStatus queueStatus(Handle, uint32_t&) override { return FT_INVALID_HANDLE; }
    FtStatus read(Handle, uint8_t*, uint32_t, uint32_t& bytesRead) override {
        bytesRead = 0;
        return FT_INVALID_HANDLE;
    }
    FtStatus write(Handle, const uint8_t*, uint32_t, uint32_t& bytesWritten) override {
        bytesWritten = 0;
        return FT_INVALID_HANDLE;
    }
};

// The text the error report shows: the operation's name followed by the
// status text ("" for statuses without one).
std::string usbErrorText(const std::string& operation, FtStatus status);

}  // namespace zembo
