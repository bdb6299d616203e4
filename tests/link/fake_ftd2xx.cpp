// A stand-in for FTDI's ftd2xx.dll with three devices and a scripted box:
// every byte written to the box's device comes back plus one. It exports
// the FT_* calls the link's loader looks for, with the vendor's argument
// layout, and a few calls of its own for the tests to look inside.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>

// extern "C" keeps the names unmangled and dllexport puts them in the DLL's export table, so they
// are found by their plain FT_* names.
#define FAKE_EXPORT extern "C" __declspec(dllexport)
// The calling convention must agree with the one the caller's function pointers are declared with;
// on 32-bit Windows a mismatch unbalances the stack.
#define FAKE_CALL __stdcall

namespace {

using Status = unsigned long;
// The only four status codes these functions return.
constexpr Status kOk = 0;
constexpr Status kInvalidHandle = 1;
constexpr Status kDeviceNotFound = 2;
constexpr Status kInvalidParameter = 6;

// FT_ListDevices tests these bits: number-only answers the device count through arg1, and by-index
// together with by-description fills a description.
constexpr unsigned long kListNumberOnly = 0x80000000u;
constexpr unsigned long kListByIndex = 0x40000000u;
// FT_OpenEx compares the serial number for flag 1 and the description otherwise, and opens only
// for flags 1 and 2.
constexpr unsigned long kOpenBySerialNumber = 1;
constexpr unsigned long kOpenByDescription = 2;

// One row of FT_GetDeviceInfoList's output; id, serial number, description and handle are filled,
// the other fields are left zero.
struct ListNode {
    unsigned long flags;
    unsigned long type;
    unsigned long id;
    unsigned long locationId;
    char serialNumber[16];
    char description[64];
    void* handle;
};

// One device; its address serves as its handle.
struct Device {
    unsigned long id;
    // The vendor's fields need no terminating zero when full.
    char serialNumber[16];
    char description[64];
    bool open = false;
    // Reset to 16 on every open, so a test reading it sees what the caller set since the last
    // open.
    unsigned char latency = 16;
    // Bytes waiting to be read; each write appends every byte plus one.
    std::deque<uint8_t> queue;
};

// Value-initialises the device so short strings are zero-padded, then copies at most the field's
// size, so a 16-character serial fills the field with no zero.
Device makeDevice(unsigned long id, const char* serialNumber, const char* description) {
    Device device{};
    device.id = id;
    std::memcpy(device.serialNumber, serialNumber,
                std::min(std::strlen(serialNumber), sizeof(device.serialNumber)));
    std::memcpy(device.description, description,
                std::min(std::strlen(description), sizeof(device.description)));
    return device;
}

// The third fills both fields, without a terminating zero (the vendor's
// fields need none when full).
Device devices[] = {
    makeDevice(0x04036001, "FT0001", "USB <-> Serial Converter"),
    makeDevice(0x04036001, "ZB4711", "ZEMBO"),
    makeDevice(0x04036015, "FULLSIXTEENCHARS",
               "A description as long as the field: sixty-four bytes and no zero"),
};
// Three devices; every listing reports all of them.
constexpr unsigned long kDeviceCount = sizeof(devices) / sizeof(devices[0]);

// Number of FT_Read calls that asked for more bytes than were queued.
unsigned long overlongReads = 0;

// An unknown pointer or a closed device yields null, so every call on such a handle fails with
// kInvalidHandle.
Device* deviceOf(void* handle) {
    for (Device& device : devices) {
        if (&device == handle && device.open) {
            return &device;
        }
    }
    return nullptr;
}

// Copies exactly size bytes and adds no terminator, as the fields have fixed sizes.
void copyField(char* to, const char* from, std::size_t size) {
    std::memcpy(to, from, size);
}

}  // namespace

FAKE_EXPORT Status FAKE_CALL FT_ListDevices(void* arg1, void* arg2, unsigned long flags) {
    if (flags & kListNumberOnly) {
        *static_cast<unsigned long*>(arg1) = kDeviceCount;
        return kOk;
    }
    if ((flags & kListByIndex) && (flags & kOpenByDescription)) {
        // In by-index mode arg1 carries the index itself in the pointer value, not a pointer to
        // it.
        const auto index = reinterpret_cast<std::uintptr_t>(arg1);
        if (index >= kDeviceCount) {
            return kDeviceNotFound;
        }
        // The vendor's call writes the whole field and a zero behind a
        // full one: 65 bytes.
        char* out = static_cast<char*>(arg2);
        copyField(out, devices[index].description, 64);
        // The caller's buffer needs 65 bytes.
        out[64] = 0;
        return kOk;
    }
    // Any other flag combination, including by-index with serial numbers.
    return kInvalidParameter;
}

FAKE_EXPORT Status FAKE_CALL FT_OpenEx(void* arg, unsigned long flags, void** handle) {
    const char* wanted = static_cast<const char*>(arg);
    // The first matching device opens even if it is already open; opening resets its latency and
    // drops its queue.
    for (Device& device : devices) {
        // strncmp is bounded by the field size, so a full field with no zero can still be
        // compared.
        const bool match =
            flags == kOpenBySerialNumber
                ? strncmp(device.serialNumber, wanted, sizeof(device.serialNumber)) == 0
                : strncmp(device.description, wanted, sizeof(device.description)) == 0;
        // Flags above 2 never open, whatever matched.
        if (match && flags <= kOpenByDescription) {
            device.open = true;
            device.latency = 16;
            device.queue.clear();
            *handle = &device;
            return kOk;
        }
    }
    return kDeviceNotFound;
}

// Closing an unknown or already closed handle fails with kInvalidHandle.
FAKE_EXPORT Status FAKE_CALL FT_Close(void* handle) {
    Device* device = deviceOf(handle);
    if (!device) {
        return kInvalidHandle;
    }
    device->open = false;
    return kOk;
}

FAKE_EXPORT Status FAKE_CALL FT_SetLatencyTimer(void* handle, unsigned char latency) {
    Device* device = deviceOf(handle);
    if (!device) {
        return kInvalidHandle;
    }
    device->latency = latency;
    return kOk;
}

FAKE_EXPORT Status FAKE_CALL FT_GetQueueStatus(void* handle, unsigned long* bytes) {
    Device* device = deviceOf(handle);
    if (!device) {
        return kInvalidHandle;
    }
    *bytes = static_cast<unsigned long>(device->queue.size());
    return kOk;
}

FAKE_EXPORT Status FAKE_CALL FT_Read(void* handle, void* buffer, unsigned long count,
                                     unsigned long* got) {
    Device* device = deviceOf(handle);
    if (!device) {
        return kInvalidHandle;
    }
    // The vendor's call would wait for the missing bytes, without a
    // time-out for ever; counted instead.
    if (count > device->queue.size()) {
        ++overlongReads;
    }
    // Hands out what is queued, at most count, and reports it through got; the status is kOk even
    // when fewer bytes arrive.
    const std::size_t n = std::min<std::size_t>(count, device->queue.size());
    std::copy_n(device->queue.begin(), n, static_cast<uint8_t*>(buffer));
    device->queue.erase(device->queue.begin(), device->queue.begin() + static_cast<long>(n));
    *got = static_cast<unsigned long>(n);
    return kOk;
}

FAKE_EXPORT Status FAKE_CALL FT_Write(void* handle, void* buffer, unsigned long count,
                                      unsigned long* written) {
    Device* device = deviceOf(handle);
    if (!device) {
        return kInvalidHandle;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    for (unsigned long i = 0; i < count; ++i) {
        // The scripted box: each byte comes back plus one, with 0xFF wrapping to 0x00.
        device->queue.push_back(static_cast<uint8_t>(bytes[i] + 1));
    }
    *written = count;
    return kOk;
}

FAKE_EXPORT Status FAKE_CALL FT_CreateDeviceInfoList(unsigned long* count) {
    *count = kDeviceCount;
    return kOk;
}

FAKE_EXPORT Status FAKE_CALL FT_GetDeviceInfoList(ListNode* nodes, unsigned long* count) {
    if (!nodes || !count) {
        return kInvalidParameter;
    }
    // Fills at most as many rows as *count gives room for, then reports the rows written; with
    // *count 2 only the first two devices are listed.
    const unsigned long n = std::min(*count, kDeviceCount);
    for (unsigned long i = 0; i < n; ++i) {
        nodes[i] = {};
        nodes[i].id = devices[i].id;
        copyField(nodes[i].serialNumber, devices[i].serialNumber, 16);
        copyField(nodes[i].description, devices[i].description, 64);
        // A row carries a handle only while its device is open.
        nodes[i].handle = devices[i].open ? &devices[i] : nullptr;
    }
    *count = n;
    return kOk;
}

FAKE_EXPORT Status FAKE_CALL FT_GetDeviceInfo(void* handle, unsigned long* type, unsigned long* id,
                                              char* serialNumber, char* description, void*) {
    Device* device = deviceOf(handle);
    if (!device) {
        return kInvalidHandle;
    }
    *type = 5;
    *id = device->id;
    copyField(serialNumber, device->serialNumber, 16);
    copyField(description, device->description, 64);
    return kOk;
}

// For the tests: reads that asked for more than had arrived, and the
// latency timer of device `index`.
FAKE_EXPORT unsigned long fake_ftd2xx_overlong_reads() {
    return overlongReads;
}

FAKE_EXPORT unsigned fake_ftd2xx_latency(unsigned index) {
    // An index past the three devices reads as latency 0.
    return index < kDeviceCount ? devices[index].latency : 0;
}

FAKE_EXPORT bool fake_ftd2xx_is_open(unsigned index) {
    // False for an index past the devices.
    return index < kDeviceCount && devices[index].open;
}
