/*
 * Implements the D2XX calls on libftdi1, loaded at run time: the constructor finds every call and
 * keeps one context for listing. Each listing or opening call takes a fresh snapshot of the
 * vendor's USB devices, so a count or index holds only for the bus as it was at that call. An open
 * device gets its own context and a handle from nextHandle_, kept in open_ until close or
 * destruction. queueStatus and read share a per-device byte queue that fetch refills from the
 * chip. getDeviceInfoList returns the rows the last createDeviceInfoList took.
 */
#include "link/ftdi_d2xx.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/shared_library.h"

namespace zembo {

// The calls this layer makes, found in the loaded library. Their types come
// from the headers, so a call cannot disagree with the library's own
// declaration. libusb's calls are found through libftdi1, which needs it.
struct FtdiApi {
    // Each pointer has its header declaration's type, so a call with the wrong arguments does not
    // compile; all stay null until loadApi finds them.
    decltype(&::ftdi_new) ftdi_new = nullptr;
    decltype(&::ftdi_free) ftdi_free = nullptr;
    decltype(&::ftdi_usb_get_strings) ftdi_usb_get_strings = nullptr;
    decltype(&::ftdi_usb_open_dev) ftdi_usb_open_dev = nullptr;
    decltype(&::ftdi_usb_close) ftdi_usb_close = nullptr;
    decltype(&::ftdi_set_latency_timer) ftdi_set_latency_timer = nullptr;
    decltype(&::ftdi_read_data) ftdi_read_data = nullptr;
    decltype(&::ftdi_write_data) ftdi_write_data = nullptr;
    decltype(&::libusb_get_device_list) libusb_get_device_list = nullptr;
    decltype(&::libusb_free_device_list) libusb_free_device_list = nullptr;
    decltype(&::libusb_get_device_descriptor) libusb_get_device_descriptor = nullptr;
};

// ctx belongs to this device and is freed by close or the destructor; queue holds bytes already
// read from the chip but not yet handed out; info is the row read when it was opened.
struct FtdiD2xx::Device {
    ftdi_context* ctx = nullptr;
    std::deque<uint8_t> queue;
    FtDeviceInfo info;
};

namespace {

// Loads `file` and finds every call of Api in it; null with `error` set
// when either fails.
std::unique_ptr<FtdiApi> loadApi(const char* file, std::string& error) {
    SharedLibrary library({file});
    auto api = std::make_unique<FtdiApi>();
#define ZEMBO_FIND(name) library.find(#name, api->name)
    // The && chain stops at the first call not found, and error then takes the library's own text.
    const bool complete = library.loaded() && ZEMBO_FIND(ftdi_new) && ZEMBO_FIND(ftdi_free) &&
                          ZEMBO_FIND(ftdi_usb_get_strings) && ZEMBO_FIND(ftdi_usb_open_dev) &&
                          ZEMBO_FIND(ftdi_usb_close) && ZEMBO_FIND(ftdi_set_latency_timer) &&
                          ZEMBO_FIND(ftdi_read_data) && ZEMBO_FIND(ftdi_write_data) &&
                          ZEMBO_FIND(libusb_get_device_list) &&
                          ZEMBO_FIND(libusb_free_device_list) &&
                          ZEMBO_FIND(libusb_get_device_descriptor);
#undef ZEMBO_FIND
    if (!complete) {
        error = library.error();
        return nullptr;
    }
    return api;
}

// The FTDI devices the USB stack knows now, in its order; the list holds a
// reference on each until it is freed.
class FtdiDeviceList {
  public:
    FtdiDeviceList(const FtdiApi* api, ftdi_context* ctx) : api_(api) {
        if (!api || !ctx) {
            return;
        }
        libusb_device** all = nullptr;
        // A negative count leaves all_ null, so valid() is false and devices() is empty.
        const ssize_t n = api->libusb_get_device_list(ctx->usb_ctx, &all);
        if (n < 0) {
            return;
        }
        all_ = all;
        // Only the vendor id is checked, so any device of that vendor counts, in libusb's order.
        for (ssize_t i = 0; i < n; ++i) {
            libusb_device_descriptor desc{};
            if (api->libusb_get_device_descriptor(all[i], &desc) == 0 &&
                desc.idVendor == FtdiD2xx::kFtdiVendorId) {
                devices_.push_back(all[i]);
            }
        }
    }
    ~FtdiDeviceList() {
        if (all_) {
            // The 1 drops the list's reference on each device, so the pointers in devices_ are
            // used only while this object lives.
            api_->libusb_free_device_list(all_, 1);
        }
    }
    FtdiDeviceList(const FtdiDeviceList&) = delete;
    FtdiDeviceList& operator=(const FtdiDeviceList&) = delete;

    bool valid() const { return all_ != nullptr; }
    const std::vector<libusb_device*>& devices() const { return devices_; }

  private:
    const FtdiApi* api_;
    libusb_device** all_ = nullptr;
    std::vector<libusb_device*> devices_;
};

// The row of a device: its ids always, its strings when it lets us read
// them; false when it did not.
bool readInfo(const FtdiApi& api, ftdi_context* ctx, libusb_device* dev, FtDeviceInfo& info) {
    // Cleared first, so a device whose strings fail keeps no strings from the device read before
    // it; openFirst reuses one info across its loop.
    info = {};
    libusb_device_descriptor desc{};
    if (api.libusb_get_device_descriptor(dev, &desc) == 0) {
        info.id = (static_cast<uint32_t>(desc.idVendor) << 16) | desc.idProduct;
    }
    std::array<char, 128> text{};
    if (api.ftdi_usb_get_strings(ctx, dev, nullptr, 0, text.data(), static_cast<int>(text.size()),
                                 nullptr, 0) < 0) {
        return false;
    }
    // libftdi may fill all 128 bytes; the forced zero bounds the string.
    text.back() = 0;
    info.description = text.data();
    // Asked apart: libftdi fails the whole call for a device that has no
    // serial number, and such a device is still a box.
    text.fill(0);
    if (api.ftdi_usb_get_strings(ctx, dev, nullptr, 0, nullptr, 0, text.data(),
                                 static_cast<int>(text.size())) >= 0) {
        text.back() = 0;
        info.serialNumber = text.data();
    }
    return true;
}

bool readDescription(const FtdiApi& api, ftdi_context* ctx, libusb_device* dev,
                     std::span<char> buffer) {
    std::array<char, 128> text{};
    if (api.ftdi_usb_get_strings(ctx, dev, nullptr, 0, text.data(), static_cast<int>(text.size()),
                                 nullptr, 0) < 0) {
        return false;
    }
    text.back() = 0;
    // A 16-byte buffer and a 20-character description give n = 15, with the zero at buffer[15];
    // listDescription has ruled out an empty buffer, where size() - 1 would wrap.
    const std::size_t n = std::min(std::strlen(text.data()), buffer.size() - 1);
    std::memcpy(buffer.data(), text.data(), n);
    buffer[n] = 0;
    return true;
}

}  // namespace

FtdiD2xx::FtdiD2xx(const char* library) : api_(loadApi(library, loadError_)) {
    if (api_) {
        // When loading failed, listContext_ stays null: listDeviceCount and createDeviceInfoList
        // give FT_IO_ERROR, and the other calls find no devices.
        listContext_ = api_->ftdi_new();
    }
}

FtdiD2xx::~FtdiD2xx() {
    // Devices the caller never closed are closed and freed here.
    for (auto& [handle, device] : open_) {
        api_->ftdi_usb_close(device->ctx);
        api_->ftdi_free(device->ctx);
    }
    if (listContext_) {
        api_->ftdi_free(listContext_);
    }
}

FtStatus FtdiD2xx::listDeviceCount(uint32_t& count) {
    count = 0;
    // A new snapshot each call; a device plugged in between two calls changes the count.
    const FtdiDeviceList list(api_.get(), listContext_);
    if (!list.valid()) {
        return FT_IO_ERROR;
    }
    count = static_cast<uint32_t>(list.devices().size());
    return FT_OK;
}

FtStatus FtdiD2xx::listDescription(uint32_t index, std::span<char> buffer) {
    if (buffer.empty()) {
        return FT_INVALID_PARAMETER;
    }
    const FtdiDeviceList list(api_.get(), listContext_);
    if (index >= list.devices().size()) {
        return FT_DEVICE_NOT_FOUND;
    }
    // Reading the strings needs access to the device (the udev rule gives
    // it); without, the device is simply not one we can use.
    if (!readDescription(*api_, listContext_, list.devices()[index], buffer)) {
        return FT_DEVICE_NOT_OPENED;
    }
    return FT_OK;
}

FtStatus FtdiD2xx::openByDescription(const char* description, Handle& handle) {
    const std::string wanted = description;
    return openFirst([&wanted](const FtDeviceInfo& info) { return info.description == wanted; },
                     handle);
}

FtStatus FtdiD2xx::openBySerialNumber(const char* serialNumber, Handle& handle) {
    const std::string wanted = serialNumber;
    // A device without a serial number cannot be asked for by one.
    if (wanted.empty()) {
        return FT_DEVICE_NOT_FOUND;
    }
    return openFirst([&wanted](const FtDeviceInfo& info) { return info.serialNumber == wanted; },
                     handle);
}

FtStatus FtdiD2xx::createDeviceInfoList(uint32_t& count) {
    count = 0;
    // Cleared before the snapshot, so a failed call leaves no rows.
    infoList_.clear();
    const FtdiDeviceList list(api_.get(), listContext_);
    if (!list.valid()) {
        return FT_IO_ERROR;
    }
    for (libusb_device* dev : list.devices()) {
        FtDeviceInfo info;
        // readInfo's result is ignored: a device that refuses its strings still gets a row with
        // its id and empty strings, so the count matches listDeviceCount.
        readInfo(*api_, listContext_, dev, info);
        infoList_.push_back(std::move(info));
    }
    count = static_cast<uint32_t>(infoList_.size());
    return FT_OK;
}

FtStatus FtdiD2xx::getDeviceInfoList(std::vector<FtDeviceInfo>& list) {
    // A copy of the stored rows; empty before any createDeviceInfoList.
    list = infoList_;
    return FT_OK;
}

FtStatus FtdiD2xx::getDeviceInfo(Handle handle, FtDeviceInfo& info) {
    const Device* device = find(handle);
    if (!device) {
        return FT_INVALID_HANDLE;
    }
    info = device->info;
    return FT_OK;
}

FtStatus FtdiD2xx::openFirst(const std::function<bool(const FtDeviceInfo&)>& wanted,
                             Handle& handle) {
    const FtdiDeviceList list(api_.get(), listContext_);
    FtDeviceInfo info;
    for (libusb_device* dev : list.devices()) {
        // The first match in libusb's order is opened; devices whose strings cannot be read are
        // passed over.
        if (!readInfo(*api_, listContext_, dev, info) || !wanted(info)) {
            continue;
        }
        ftdi_context* ctx = api_->ftdi_new();
        if (!ctx) {
            return FT_INSUFFICIENT_RESOURCES;
        }
        // libftdi's mode that detaches the kernel's serial driver from the device on open and
        // reattaches it on close.
        ctx->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
        if (api_->ftdi_usb_open_dev(ctx, dev) < 0) {
            api_->ftdi_free(ctx);
            // A match that fails to open ends the search; a later matching device is not tried.
            return FT_DEVICE_NOT_OPENED;
        }
        // The latency timer's result is not checked; the device opens either way.
        api_->ftdi_set_latency_timer(ctx, kLatencyTimerMs);
        auto device = std::make_unique<Device>();
        device->ctx = ctx;
        device->info = info;
        // Each open takes the next number, so a closed handle is not handed out again by later
        // opens.
        handle = nextHandle_++;
        open_[handle] = std::move(device);
        return FT_OK;
    }
    return FT_DEVICE_NOT_FOUND;
}

FtdiD2xx::Device* FtdiD2xx::find(Handle handle) {
    const auto it = open_.find(handle);
    return it == open_.end() ? nullptr : it->second.get();
}

FtStatus FtdiD2xx::close(Handle handle) {
    const auto it = open_.find(handle);
    if (it == open_.end()) {
        return FT_INVALID_HANDLE;
    }
    api_->ftdi_usb_close(it->second->ctx);
    api_->ftdi_free(it->second->ctx);
    open_.erase(it);
    return FT_OK;
}

bool FtdiD2xx::fetch(Device& device) {
    std::array<uint8_t, 4096> chunk{};
    // A peer that never stops sending must not grow the queue without end;
    // twice the link's read buffer is more than it ever takes at once.
    while (device.queue.size() < 2 * 32768) {
        const int n =
            api_->ftdi_read_data(device.ctx, chunk.data(), static_cast<int>(chunk.size()));
        if (n < 0) {
            return false;
        }
        // A read of 0 adds nothing and ends the loop; a short read means the chip had no more.
        device.queue.insert(device.queue.end(), chunk.begin(), chunk.begin() + n);
        if (n < static_cast<int>(chunk.size())) {
            break;
        }
    }
    return true;
}

FtStatus FtdiD2xx::queueStatus(Handle handle, uint32_t& bytes) {
    bytes = 0;
    Device* device = find(handle);
    if (!device) {
        return FT_INVALID_HANDLE;
    }
    if (!fetch(*device)) {
        return FT_IO_ERROR;
    }
    bytes = static_cast<uint32_t>(device->queue.size());
    return FT_OK;
}

FtStatus FtdiD2xx::read(Handle handle, uint8_t* buffer, uint32_t count, uint32_t& bytesRead) {
    bytesRead = 0;
    Device* device = find(handle);
    if (!device) {
        return FT_INVALID_HANDLE;
    }
    // fetch runs only when the queue cannot cover count: with 10 bytes queued a read of 4 returns
    // 4 without touching the chip. An I/O error fails the read even if some bytes were queued.
    if (device->queue.size() < count && !fetch(*device)) {
        return FT_IO_ERROR;
    }
    const std::size_t n = std::min<std::size_t>(count, device->queue.size());
    std::copy_n(device->queue.begin(), n, buffer);
    // The removed bytes go in order, so the next read or queueStatus starts behind them.
    device->queue.erase(device->queue.begin(), device->queue.begin() + static_cast<long>(n));
    bytesRead = static_cast<uint32_t>(n);
    return FT_OK;
}

FtStatus FtdiD2xx::write(Handle handle, const uint8_t* buffer, uint32_t count,
                         uint32_t& bytesWritten) {
    bytesWritten = 0;
    Device* device = find(handle);
    if (!device) {
        return FT_INVALID_HANDLE;
    }
    // A partial write is not an error; bytesWritten tells how many went out.
    const int n = api_->ftdi_write_data(device->ctx, buffer, static_cast<int>(count));
    if (n < 0) {
        return FT_IO_ERROR;
    }
    bytesWritten = static_cast<uint32_t>(n);
    return FT_OK;
}

}  // namespace zembo
