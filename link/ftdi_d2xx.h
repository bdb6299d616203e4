#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link/d2xx.h"

struct ftdi_context;

namespace zembo {

// The library's calls, found when it is loaded.
struct FtdiApi;

// The D2XX calls on libftdi1. Devices are all USB devices of FTDI's vendor
// id, in the order the USB stack lists them; a device's description is its
// USB product string.
//
// Differences from the vendor's library that the link does not notice:
// - The latency timer is set to 1 ms when a device opens (the chip's
//   default of 16 ms would delay every reply of the stop-and-wait protocol).
// - The queue status reads what the chip has sent into a queue of our own
//   (libftdi has no such query); a read then takes from that queue.
// - On Linux the kernel's serial driver is detached while the device is open
//   and attached again when it is closed.
//
// libftdi1 (and libusb and libudev behind it) is loaded when the first
// FtdiD2xx is made, not when the program starts: the file commands of a
// program that links this layer never pay for mapping them. The library
// stays loaded until the program ends. Without it every call fails as on a
// machine without USB access, and loadError() says why.
class FtdiD2xx : public D2xx {
  public:
    static constexpr int kFtdiVendorId = 0x0403;
    static constexpr unsigned char kLatencyTimerMs = 1;
    // The library's file name with its ABI version, as the loader finds it.
#ifdef _WIN32
    static constexpr const char* kLibrary = "ftd2xx.dll";
#else
    static constexpr const char* kLibrary = "libftdi1.so.2";
#endif

    // `library`: the file to load instead, for tests.
    explicit FtdiD2xx(const char* library = kLibrary);
    ~FtdiD2xx() override;
    FtdiD2xx(const FtdiD2xx&) = delete;
    FtdiD2xx& operator=(const FtdiD2xx&) = delete;

    FtStatus listDeviceCount(uint32_t& count) override;
    FtStatus listDescription(uint32_t index, std::span<char> buffer) override;
    FtStatus openByDescription(const char* description, Handle& handle) override;
    FtStatus openBySerialNumber(const char* serialNumber, Handle& handle) override;
    FtStatus createDeviceInfoList(uint32_t& count) override;
    FtStatus getDeviceInfoList(std::vector<FtDeviceInfo>& list) override;
    FtStatus getDeviceInfo(Handle handle, FtDeviceInfo& info) override;
    FtStatus close(Handle handle) override;
    FtStatus queueStatus(Handle handle, uint32_t& bytes) override;
    FtStatus read(Handle handle, uint8_t* buffer, uint32_t count, uint32_t& bytesRead) override;
    FtStatus write(Handle handle, const uint8_t* buffer, uint32_t count,
                   uint32_t& bytesWritten) override;

    // Why the library could not be loaded; empty when it was.
    const std::string& loadError() const {
        return loadError_;
    }

  private:
    struct Device;
    Device* find(Handle handle);
    // Opens the first device whose row `wanted` accepts.
    FtStatus openFirst(const std::function<bool(const FtDeviceInfo&)>& wanted, Handle& handle);
    // Moves whatever the chip has sent into the device's queue; false when
    // the device has failed.
    bool fetch(Device& device);

    // Before api_, which is loaded into it.
    std::string loadError_;
    std::unique_ptr<const FtdiApi> api_;
    ftdi_context* listContext_ = nullptr;
    std::map<Handle, std::unique_ptr<Device>> open_;
    Handle nextHandle_ = 1;
    std::vector<FtDeviceInfo> infoList_;
};

}  // namespace zembo
