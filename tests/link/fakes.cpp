/*
 * Implements the link test doubles around one shared transcript. Wire builds expected transcripts
 * from the same event strings that FakeSerialPort and FakeClock append, so a test compares them
 * directly. sentBytes and countEvents read transcripts back. FakeD2xx keeps its own calls log and
 * addresses devices by index, with handle = index + 1 and an open_ vector resized to devices
 * before each lookup.
 */
#include "tests/link/fakes.h"

#include <algorithm>
#include <cstring>

namespace zembo::testing {

namespace {

// Formats the head and each byte in decimal, space-separated, e.g. "tx 1 2 3", the same text
// Wire::tx builds. An empty span gives only the head.
std::string joinBytes(const char* head, std::span<const uint8_t> bytes) {
    std::string s = head;
    for (uint8_t b : bytes) {
        s += ' ';
        s += std::to_string(b);
    }
    return s;
}

}  // namespace

// ---- Wire ----

Wire& Wire::tx(std::initializer_list<int> bytes) {
    return tx(std::vector<int>(bytes));
}

// All bytes become one event; an empty list gives just "tx", matching an empty write.
Wire& Wire::tx(const std::vector<int>& bytes) {
    std::string s = "tx";
    for (int b : bytes) {
        s += ' ';
        s += std::to_string(b);
    }
    events_.push_back(s);
    return *this;
}

Wire& Wire::txEach(std::initializer_list<int> bytes) {
    return txEach(std::vector<int>(bytes));
}

// One event per byte, matching a sender that writes through sendByte one byte at a time.
Wire& Wire::txEach(const std::vector<int>& bytes) {
    for (int b : bytes) {
        events_.push_back("tx " + std::to_string(b));
    }
    return *this;
}

// Same text FakeSerialPort::receiveByte records: rx(30, 164) gives "rx30=164".
Wire& Wire::rx(int timeoutMs, int value) {
    events_.push_back("rx" + std::to_string(timeoutMs) + "=" + std::to_string(value));
    return *this;
}

// Same text FakeClock::sleepMs records.
Wire& Wire::sleep(int ms) {
    events_.push_back("sleep " + std::to_string(ms));
    return *this;
}

Wire& Wire::purge() {
    events_.push_back("purge");
    return *this;
}

Wire& Wire::event(std::string e) {
    events_.push_back(std::move(e));
    return *this;
}

Wire& Wire::append(const Wire& other) {
    events_.insert(events_.end(), other.events_.begin(), other.events_.end());
    return *this;
}

std::vector<int> sentBytes(const Transcript& t) {
    std::vector<int> bytes;
    for (const std::string& e : t) {
        // rfind at position 0 tests only whether the event starts with "tx", so every event with
        // that prefix is parsed as a write.
        if (e.rfind("tx", 0) != 0) {
            continue;
        }
        std::size_t pos = 2;
        while (pos < e.size()) {
            std::size_t next = 0;
            // stoi skips the leading space and reports through next the characters it used, space
            // included, so "tx 1 23" yields 1 then 23.
            bytes.push_back(std::stoi(e.substr(pos), &next));
            pos += next;
        }
    }
    return bytes;
}

// Counts events whose text begins with prefix; "rx" counts every receive, whatever its time-out or
// result.
int countEvents(const Transcript& t, const std::string& prefix) {
    return static_cast<int>(std::count_if(
        t.begin(), t.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
}

// ---- FakeSerialPort ----

void FakeSerialPort::reply(std::initializer_list<int> values) {
    // Appended behind replies already queued; a -1 is handed out as a time-out like any other
    // value.
    replies_.insert(replies_.end(), values.begin(), values.end());
}

void FakeSerialPort::reply(const std::vector<int>& values) {
    replies_.insert(replies_.end(), values.begin(), values.end());
}

// Stale bytes are served before any reply but a purge drops them, so a test can check that the
// code purges before reading its answer.
void FakeSerialPort::stale(std::initializer_list<int> values) {
    stale_.insert(stale_.end(), values.begin(), values.end());
}

void FakeSerialPort::close() {
    t_.push_back("close");
    open_ = false;
}

bool FakeSerialPort::connect(const std::string& portName) {
    t_.push_back("connect " + portName);
    // The port opens only when openable is set; a failed connect is still recorded.
    open_ = openable;
    return open_;
}

void FakeSerialPort::configure(int32_t baud) {
    t_.push_back("configure " + std::to_string(baud));
}

// Every write is recorded, even on a closed port, but onSend runs only while the port is open.
void FakeSerialPort::sent(std::span<const uint8_t> bytes) {
    t_.push_back(joinBytes("tx", bytes));
    if (open_ && onSend) {
        onSend(bytes, *this);
    }
}

void FakeSerialPort::sendByte(uint8_t b) {
    sent(std::span<const uint8_t>(&b, 1));
}

void FakeSerialPort::sendBytes(std::span<const uint8_t> bytes) {
    sent(bytes);
}

int32_t FakeSerialPort::receiveByte(int timeoutMs) {
    int value = -1;
    // A closed port answers -1 without consuming anything. An open one serves stale bytes first,
    // then replies, and -1 once both run out.
    if (open_) {
        if (!stale_.empty()) {
            value = stale_.front();
            stale_.pop_front();
        } else if (!replies_.empty()) {
            value = replies_.front();
            replies_.pop_front();
        }
    }
    t_.push_back("rx" + std::to_string(timeoutMs) + "=" + std::to_string(value));
    return value;
}

void FakeSerialPort::purge() {
    t_.push_back("purge");
    // Replies are kept; only bytes already waiting are thrown away.
    stale_.clear();
}

// ---- FakeClock ----

void FakeClock::sleepMs(int ms) {
    // Sleeps of 1 ms or less stay out of the transcript unless recordShortSleeps is set. The clock
    // advances either way, with a negative wait counting as 0.
    if (ms > 1 || recordShortSleeps) {
        t_.push_back("sleep " + std::to_string(ms));
    }
    now_ += std::max(ms, 0);
}

// ---- FakeD2xx ----

FakeUsbDevice& FakeD2xx::device(const std::string& description) {
    for (FakeUsbDevice& d : devices) {
        if (d.description == description) {
            return d;
        }
    }
    FakeUsbDevice d;
    d.description = description;
    devices.push_back(std::move(d));
    return devices.back();
}

// Indices of plugged-in devices, in order. Listing calls number devices through this, so an
// unplugged device shifts later ones down, while handles keep using the full index.
std::vector<std::size_t> FakeD2xx::present() const {
    std::vector<std::size_t> list;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].present) {
            list.push_back(i);
        }
    }
    return list;
}

FtStatus FakeD2xx::listDeviceCount(uint32_t& count) {
    calls.push_back("count");
    // With countFails both the count and the info list fail and report 0.
    if (countFails) {
        count = 0;
        return FT_IO_ERROR;
    }
    count = static_cast<uint32_t>(present().size());
    return FT_OK;
}

// index counts among present devices only, and an unreadable device reports not-opened. The
// description is cut to leave room for the zero: a 10-byte buffer takes nine characters.
FtStatus FakeD2xx::listDescription(uint32_t index, std::span<char> buffer) {
    calls.push_back("desc " + std::to_string(index));
    const auto list = present();
    if (index >= list.size()) {
        return FT_DEVICE_NOT_FOUND;
    }
    const FakeUsbDevice& d = devices[list[index]];
    if (!d.readable) {
        return FT_DEVICE_NOT_OPENED;
    }
    const std::size_t n = std::min(d.description.size(), buffer.size() - 1);
    std::memcpy(buffer.data(), d.description.data(), n);
    buffer[n] = 0;
    return FT_OK;
}

FtStatus FakeD2xx::openByDescription(const char* description, Handle& handle) {
    calls.push_back(std::string("open ") + description);
    const std::string wanted = description;
    return openWhere([&wanted](const FakeUsbDevice& d) { return d.description == wanted; }, handle);
}

FtStatus FakeD2xx::openBySerialNumber(const char* serialNumber, Handle& handle) {
    calls.push_back(std::string("open serial ") + serialNumber);
    const std::string wanted = serialNumber;
    // An empty serial number never matches, not even a device whose serial is empty.
    return openWhere(
        [&wanted](const FakeUsbDevice& d) { return !wanted.empty() && d.serialNumber == wanted; },
        handle);
}

// An unreadable device is listed with empty strings but the same id.
FtDeviceInfo FakeD2xx::rowOf(const FakeUsbDevice& d) const {
    FtDeviceInfo row;
    row.id = 0x04036001;
    if (d.readable) {
        row.description = d.description;
        row.serialNumber = d.serialNumber;
    }
    return row;
}

FtStatus FakeD2xx::createDeviceInfoList(uint32_t& count) {
    calls.push_back("create list");
    // Rebuilt on each call, so getDeviceInfoList shows devices as they were at the last
    // createDeviceInfoList, and nothing before the first.
    list_.clear();
    if (countFails) {
        count = 0;
        return FT_IO_ERROR;
    }
    for (std::size_t i : present()) {
        list_.push_back(rowOf(devices[i]));
    }
    count = static_cast<uint32_t>(list_.size());
    return FT_OK;
}

FtStatus FakeD2xx::getDeviceInfoList(std::vector<FtDeviceInfo>& list) {
    calls.push_back("get list");
    list = list_;
    return FT_OK;
}

FtStatus FakeD2xx::getDeviceInfo(Handle handle, FtDeviceInfo& info) {
    calls.push_back("info " + std::to_string(handle));
    const FakeUsbDevice* d = byHandle(handle);
    if (!d) {
        return FT_INVALID_HANDLE;
    }
    // An open device answers whether or not its strings could be listed.
    info = {0x04036001, d->serialNumber, d->description};
    return FT_OK;
}

// Only the first present device that matches is tried; if it is busy or already open the call
// fails without looking further.
FtStatus FakeD2xx::openWhere(const std::function<bool(const FakeUsbDevice&)>& wanted,
                             Handle& handle) {
    // devices may have grown since the last call, so open_ is resized before indexing it.
    open_.resize(devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        FakeUsbDevice& d = devices[i];
        if (!d.present || !wanted(d)) {
            continue;
        }
        if (d.busy || open_[i]) {
            return FT_DEVICE_NOT_OPENED;
        }
        open_[i] = true;
        ++opens;
        // Handle is index + 1, so 0 never names a device.
        handle = i + 1;
        return FT_OK;
    }
    return FT_DEVICE_NOT_FOUND;
}

// Null for 0, for a handle past devices and for a closed one. It does not check present, so an
// unplugged device's handle stays valid and each caller tests present itself.
FakeUsbDevice* FakeD2xx::byHandle(Handle handle) {
    open_.resize(devices.size());
    if (handle == 0 || handle > devices.size() || !open_[handle - 1]) {
        return nullptr;
    }
    return &devices[handle - 1];
}

FtStatus FakeD2xx::close(Handle handle) {
    calls.push_back("close " + std::to_string(handle));
    if (!byHandle(handle)) {
        return FT_INVALID_HANDLE;
    }
    open_[handle - 1] = false;
    return FT_OK;
}

FtStatus FakeD2xx::queueStatus(Handle handle, uint32_t& bytes) {
    // Every poll counts, failing ones included.
    ++statusPolls;
    bytes = 0;
    FakeUsbDevice* d = byHandle(handle);
    if (!d) {
        return FT_INVALID_HANDLE;
    }
    if (!d->present) {
        return FT_IO_ERROR;
    }
    // emptyPolls answers 0 that many times before the queue shows: with 2, the first two polls
    // report 0 and the third reports inbound.size().
    if (d->emptyPolls > 0) {
        --d->emptyPolls;
        return FT_OK;
    }
    bytes = static_cast<uint32_t>(d->inbound.size());
    return FT_OK;
}

// Takes up to count bytes from inbound and reports fewer when less is there. An invalid handle or
// an unplugged device gives FT_IO_ERROR here, not FT_INVALID_HANDLE.
FtStatus FakeD2xx::read(Handle handle, uint8_t* buffer, uint32_t count, uint32_t& bytesRead) {
    calls.push_back("read " + std::to_string(count));
    bytesRead = 0;
    FakeUsbDevice* d = byHandle(handle);
    if (!d || !d->present) {
        return FT_IO_ERROR;
    }
    const std::size_t n = std::min<std::size_t>(count, d->inbound.size());
    std::copy_n(d->inbound.begin(), n, buffer);
    d->inbound.erase(d->inbound.begin(), d->inbound.begin() + static_cast<long>(n));
    bytesRead = static_cast<uint32_t>(n);
    return FT_OK;
}

FtStatus FakeD2xx::write(Handle handle, const uint8_t* buffer, uint32_t count,
                         uint32_t& bytesWritten) {
    // Logged before the checks, so failed writes appear in calls but not in writes.
    calls.push_back(joinBytes("write", std::span<const uint8_t>(buffer, count)));
    bytesWritten = 0;
    FakeUsbDevice* d = byHandle(handle);
    if (!d || !d->present) {
        return FT_IO_ERROR;
    }
    writes.emplace_back(buffer, buffer + count);
    bytesWritten = count;
    return FT_OK;
}

// Looks up by description, bounded by open_'s size because open_ grows only when a device is
// opened or a handle is looked up.
bool FakeD2xx::isOpen(const std::string& description) const {
    for (std::size_t i = 0; i < devices.size() && i < open_.size(); ++i) {
        if (devices[i].description == description && open_[i]) {
            return true;
        }
    }
    return false;
}

}  // namespace zembo::testing
