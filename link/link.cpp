/*
 * Carries bytes to the box over one of two transports and keeps the choice in flags: d2xxAkt_
 * means the FTDI chip is in use, d2xxRun_ that it still works, handleOpen_ that a D2XX handle is
 * held, and cpOpen_ that the link counts as open. The expected order is create, open, sends and
 * receives, close, then destroy. open searches for the chip through the D2XX wrapper methods and
 * falls back to the port that the serial factory made. A USB receive fills ftInBuffer_ from the
 * chip's queue and hands it out byte by byte through rdPos_ and rdBfCnt_. Every wait goes through
 * clock_ and may call the pump hook.
 */
#include "link/link.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace zembo {

// Zero and negative waits return at once, so delayMs(0) costs nothing.
void SystemLinkClock::sleepMs(int ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

// The steady clock's epoch is arbitrary, so only differences between two readings mean anything.
int64_t SystemLinkClock::nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// Hands out a port that stays owned by the caller.
class BorrowedSerialPort : public SerialPort {
  public:
    // Each call is forwarded unchanged; destroying the wrapper leaves the borrowed port alive, so
    // that port must outlive every wrapper.
    explicit BorrowedSerialPort(SerialPort& port) : port_(port) {}
    void close() override { port_.close(); }
    bool connect(const std::string& portName) override { return port_.connect(portName); }
    void configure(int32_t baud) override { port_.configure(baud); }
    void sendByte(uint8_t b) override { port_.sendByte(b); }
    void sendBytes(std::span<const uint8_t> bytes) override { port_.sendBytes(bytes); }
    int32_t receiveByte(int timeoutMs) override { return port_.receiveByte(timeoutMs); }
    void purge() override { port_.purge(); }

  private:
    SerialPort& port_;
};

}  // namespace

SerialPortFactory borrowSerialPort(SerialPort& port) {
    // The port is captured by reference, so each call of the factory wraps the same object.
    return [&port]() -> std::unique_ptr<SerialPort> {
        return std::make_unique<BorrowedSerialPort>(port);
    };
}

// Only the six listed statuses get a text; FT_OK and any other status give an empty string. For
// example, ("FT_Read", FT_IO_ERROR) gives "FT_Read - General IO Error...".
std::string usbErrorText(const std::string& operation, FtStatus status) {
    const char* text = nullptr;
    switch (status) {
        case FT_INVALID_HANDLE:
            text = " - Invalid Handle...";
            break;
        case FT_DEVICE_NOT_FOUND:
            text = " - Device Not Found....";
            break;
        case FT_DEVICE_NOT_OPENED:
            text = " - Device Not Opened...";
            break;
        case FT_IO_ERROR:
            text = " - General IO Error...";
            break;
        case FT_INSUFFICIENT_RESOURCES:
            text = " - Insufficient Resources...";
            break;
        case FT_INVALID_PARAMETER:
            text = " - Invalid Parameter ...";
            break;
        default:
            return {};
    }
    return operation + text;
}

// ownClock_ is declared before clock_, so it exists when clock_ is set to point into it. Both
// buffers hold kUsbBufferSize bytes, which caps one USB send or read.
Link::Link(SerialPortFactory serialFactory, D2xx& d2xx, TraceLog& log, LinkClock* clock)
    : serialFactory_(std::move(serialFactory)),
      d2xx_(d2xx),
      log_(log),
      ownClock_(clock ? nullptr : std::make_unique<SystemLinkClock>()),
      clock_(clock ? clock : ownClock_.get()),
      ftInBuffer_(std::make_unique<uint8_t[]>(kUsbBufferSize)),
      ftOutBuffer_(std::make_unique<uint8_t[]>(kUsbBufferSize)) {}

Link::~Link() {
    if (handleOpen_) {
        closeUsbDevice();
    }
    if (siort_) {
        siort_->close();
    }
}

void Link::setErrorReport(bool enabled, std::function<void(const std::string&)> report) {
    ftEnableErrorReport_ = enabled;
    errorReport_ = std::move(report);
}

// ---- the D2XX wrapper ----

void Link::reportUsbError(const char* operation, FtStatus status) {
    // The report sees only failures, and only when it is switched on and a callback is set.
    if (status != FT_OK && ftEnableErrorReport_ && errorReport_) {
        errorReport_(usbErrorText(operation, status));
    }
}

FtStatus Link::countUsbDevices() {
    uint32_t count = 0;
    const FtStatus status = d2xx_.listDeviceCount(count);
    reportUsbError("GetFTDeviceCount", status);
    // A failed count leaves zero, so the search loop over devices does nothing.
    ftDeviceCount_ = status == FT_OK ? count : 0;
    return status;
}

FtStatus Link::readUsbDeviceDescription(uint32_t index) {
    // The buffer has 51 chars; writing the terminator at both ends keeps the text terminated even
    // if the library fills every byte.
    ftDeviceStringBuffer_[50] = 0;
    const FtStatus status = d2xx_.listDescription(index, ftDeviceStringBuffer_);
    reportUsbError("GetFTDeviceDescription", status);
    if (status == FT_OK) {
        ftDeviceStringBuffer_.back() = 0;
        ftDeviceString_.assign(ftDeviceStringBuffer_.data());
    }
    return status;
}

FtStatus Link::openUsbDevice(const std::string& description) {
    // At most 49 chars plus the terminator fit, so a 60-char description is opened by its first
    // 49.
    const std::size_t n = std::min<std::size_t>(description.size(), 49);
    std::memcpy(ftDeviceStringBuffer_.data(), description.data(), n);
    ftDeviceStringBuffer_[n] = 0;
    D2xx::Handle handle = 0;
    const FtStatus status = d2xx_.openByDescription(ftDeviceStringBuffer_.data(), handle);
    reportUsbError("Open_USB_Device_By_Device_Description", status);
    if (status == FT_OK) {
        ftHandle_ = handle;
        handleOpen_ = true;
    }
    return status;
}

FtStatus Link::closeUsbDevice() {
    const FtStatus status = d2xx_.close(ftHandle_);
    reportUsbError("FT_Close", status);
    // The handle and the cached serial are dropped even when the close fails, so no later call
    // uses a stale handle.
    handleOpen_ = false;
    usbSerial_.reset();
    return status;
}

std::string Link::usbSerialNumber() {
    if (!d2xxAkt_ || !handleOpen_) {
        return {};
    }
    // A failed query is not cached, so the next call asks the device again.
    if (!usbSerial_) {
        FtDeviceInfo info;
        const FtStatus status = d2xx_.getDeviceInfo(ftHandle_, info);
        reportUsbError("FT_GetDeviceInfo", status);
        if (status != FT_OK) {
            return {};
        }
        usbSerial_ = info.serialNumber;
    }
    return *usbSerial_;
}

void Link::openUsbDeviceBySerialNumber() {
    D2xx::Handle handle = 0;
    const FtStatus status = d2xx_.openBySerialNumber(usbSerialWanted_.c_str(), handle);
    reportUsbError("Open_USB_Device_By_Serial_Number", status);
    // On failure d2xxAkt_ stays false, and open then falls back to the serial port.
    if (status != FT_OK) {
        return;
    }
    ftHandle_ = handle;
    handleOpen_ = true;
    FtDeviceInfo info;
    if (d2xx_.getDeviceInfo(handle, info) == FT_OK) {
        ftDeviceString_ = info.description;
        usbSerial_ = info.serialNumber;
    }
    // The logged description is the one from the last list read when the info query fails.
    log_.appendLog("FT_Device_String : /" + ftDeviceString_ + "/", kNoLogValue);
    cpOpen_ = true;
    d2xxAkt_ = true;
    d2xxRun_ = true;
}

FtStatus Link::readUsbQueueStatus() {
    uint32_t bytes = 0;
    const FtStatus status = d2xx_.queueStatus(ftHandle_, bytes);
    reportUsbError("FT_GetQueueStatus", status);
    ftQBytes_ = status == FT_OK ? bytes : 0;
    return status;
}

uint32_t Link::writeUsbBuffer(uint32_t count) {
    uint32_t written = 0;
    const FtStatus status = d2xx_.write(ftHandle_, ftOutBuffer_.get(), count, written);
    reportUsbError("FT_Write", status);
    // Clamped so that a count above the one asked for can never be used as a length.
    return std::min(written, count);
}

uint32_t Link::readUsbBuffer(uint32_t count) {
    uint32_t got = 0;
    const FtStatus status = d2xx_.read(ftHandle_, ftInBuffer_.get(), count, got);
    reportUsbError("FT_Read", status);
    // The result never exceeds count, which receiveUsb keeps within kUsbBufferSize, so rdBfCnt_
    // stays inside ftInBuffer_.
    return std::min(got, count);
}

// ---- the link ----

void Link::create() {
    if (handleOpen_) {
        closeUsbDevice();
    }
    if (siort_) {
        siort_->close();
    }
    // Clearing d2xxRun_ makes the next open search for a device again.
    siort_ = serialFactory_ ? serialFactory_() : nullptr;
    rdBfCnt_ = 0;
    rdPos_ = 0;
    d2xxAkt_ = false;
    d2xxRun_ = false;
    cpOpen_ = false;
}

// close() keeps a working USB handle; only destroy gives it up.
void Link::destroy() {
    close();
    siort_.reset();
    // The run ends here: give a working USB device back, so that on Linux
    // the kernel's serial driver gets it again.
    if (handleOpen_) {
        closeUsbDevice();
        d2xxRun_ = false;
    }
    cpOpen_ = false;
}

void Link::searchUsbDevice() {
    // A device that failed without a close in between still holds its
    // handle; a new open of the same device would fail while it does.
    if (handleOpen_) {
        closeUsbDevice();
    }
    if (!usbSerialWanted_.empty()) {
        openUsbDeviceBySerialNumber();
        return;
    }
    if (countUsbDevices() != FT_OK || ftDeviceCount_ == 0) {
        return;
    }
    const char* taken = nullptr;
    // The outer loop runs over descriptions in order of preference, so a later device with an
    // earlier description wins. For example, with devices listed as ["USB <-> Serial Cable",
    // "ZEMBO"], pass 0 takes index 1. Descriptions are logged only on pass 0, once each.
    for (std::size_t pass = 0; pass < kUsbDescriptions.size() && !taken; ++pass) {
        for (uint32_t index = 0; index < ftDeviceCount_; ++index) {
            if (readUsbDeviceDescription(index) != FT_OK) {
                continue;
            }
            if (pass == 0) {
                log_.appendLog("FT_Device_String : /" + ftDeviceString_ + "/", kNoLogValue);
            }
            if (ftDeviceString_ == kUsbDescriptions[pass]) {
                taken = kUsbDescriptions[pass];
                break;
            }
        }
    }
    if (!taken) {
        return;
    }
    // cpOpen_ is set even when the open fails; d2xxAkt_ then stays false and open uses the serial
    // port.
    cpOpen_ = true;
    if (openUsbDevice(taken) == FT_OK) {
        d2xxAkt_ = true;
        d2xxRun_ = true;
    }
}

void Link::open(int32_t port, int32_t baud) {
    rdBfCnt_ = 0;
    // A working chip is kept from an earlier open, so no new search is made.
    if (!d2xxRun_) {
        searchUsbDevice();
    }
    if (!d2xxAkt_ && siort_) {
        siort_->close();
        if (siort_->connect(portName(port))) {
            siort_->configure(baud);
        }
        // The link counts as open even when connect fails; receives then give -1.
        cpOpen_ = true;
    }
}

void Link::close() {
    rdBfCnt_ = 0;
    if (cpOpen_) {
        if (d2xxAkt_) {
            rdBfCnt_ = 0;
            rdPos_ = 0;
            // While the chip works its handle stays open for the next open; only a failed device
            // is closed here.
            if (!d2xxRun_ && handleOpen_) {
                closeUsbDevice();
            }
        } else if (siort_) {
            siort_->close();
        }
    }
    cpOpen_ = false;
}

void Link::sendBlock(const uint8_t* bytes, uint32_t count) {
    // Unread bytes of the previous reply are thrown away before each command.
    rdBfCnt_ = 0;
    if (d2xxAkt_) {
        if (!d2xxRun_) {
            return;
        }
        // count must not exceed kUsbBufferSize, the size of ftOutBuffer_.
        std::memcpy(ftOutBuffer_.get(), bytes, count);
        writeUsbBuffer(count);
    } else if (siort_) {
        if (count == 1) {
            siort_->sendByte(bytes[0]);
        } else {
            siort_->sendBytes(std::span<const uint8_t>(bytes, count));
        }
    }
}

void Link::send(uint8_t B) {
    sendBlock(&B, 1);
}

void Link::send4(uint8_t B1, uint8_t B2, uint8_t B3, uint8_t B4) {
    const uint8_t block[4] = {B1, B2, B3, B4};
    sendBlock(block, 4);
}

void Link::send8(uint8_t B1, uint8_t B2, uint8_t B3, uint8_t B4, uint8_t B5, uint8_t B6, uint8_t B7,
                 uint8_t B8) {
    const uint8_t block[8] = {B1, B2, B3, B4, B5, B6, B7, B8};
    sendBlock(block, 8);
}

// 33 bytes go out: the command, then the low byte of each of the 32 entries (for example, 0x1234
// sends 0x34).
void Link::sendWithBlock(uint8_t command, const Block32& payload) {
    uint8_t block[kBlockLast + 2];
    block[0] = command;
    for (int i = 0; i <= kBlockLast; ++i) {
        block[i + 1] = static_cast<uint8_t>(payload[i] & 0xFF);
    }
    sendBlock(block, sizeof block);
}

int32_t Link::receiveUsb(int32_t timeoutMs) {
    if (!d2xxRun_) {
        return -1;
    }
    // The chip is polled only when every buffered byte has been handed out.
    if (rdPos_ >= rdBfCnt_) {
        // Counted in 1 ms sleeps, one per empty poll, as the box's timing
        // was tuned to; the clock bounds it as well, because a poll itself
        // may take a millisecond on libftdi and would otherwise double every
        // time-out.
        const int32_t limit = timeoutMs;
        const int64_t start = clock_->nowMs();
        int64_t lastPump = start;
        bool queued = false;
        for (;;) {
            const FtStatus status = readUsbQueueStatus();
            if (status != FT_OK) {
                d2xxRun_ = false;
                break;
            }
            if (ftQBytes_ > 0) {
                queued = true;
                break;
            }
            clock_->sleepMs(1);
            --timeoutMs;
            // With timeoutMs 500, the loop stops after 500 one-millisecond sleeps, or earlier once
            // the clock shows 500 ms have passed.
            if (timeoutMs <= 0 || clock_->nowMs() - start >= limit) {
                break;
            }
            // The hook runs when kPumpIntervalMs have passed on the clock since the last call, or
            // after every 20th counted sleep.
            if (pump_ && (clock_->nowMs() - lastPump >= kPumpIntervalMs ||
                          (limit - timeoutMs) % kPumpIntervalMs == 0)) {
                lastPump = clock_->nowMs();
                callPump();
            }
        }
        // At most one buffer is read; the rest stays queued for the next refill.
        const uint32_t count = queued ? std::min(ftQBytes_, kUsbBufferSize) : 0;
        rdBfCnt_ = count > 0 ? static_cast<int32_t>(readUsbBuffer(count)) : 0;
        rdPos_ = 0;
    }
    // A failed queue query has cleared d2xxRun_ above, so the link stays dead until a new search.
    if (!d2xxRun_) {
        return -1;
    }
    if (rdPos_ < rdBfCnt_) {
        return ftInBuffer_[static_cast<std::size_t>(rdPos_++)];
    }
    return -1;
}

int32_t Link::receive(int32_t timeoutMs) {
    if (d2xxAkt_) {
        return receiveUsb(timeoutMs);
    }
    if (!siort_) {
        return -1;
    }
    if (!pump_) {
        const int32_t value = siort_->receiveByte(timeoutMs);
        // Any value outside 0..255 from the port is reported as -1.
        return value >= 0 && value <= 255 ? value : -1;
    }
    // The same total time-out in slices, with the hook between them.
    int32_t left = std::max(timeoutMs, 0);
    for (;;) {
        const int32_t slice = std::min(left, static_cast<int32_t>(kPumpIntervalMs));
        const int32_t value = siort_->receiveByte(slice);
        if (value >= 0 && value <= 255) {
            return value;
        }
        left -= slice;
        if (left <= 0) {
            return -1;
        }
        callPump();
    }
}

void Link::callPump() {
    // A hook that itself waits on the link must not pump again from inside.
    if (pump_ && !pumping_) {
        // The destructor clears pumping_ even if the hook throws.
        struct Flag {
            bool& on;
            explicit Flag(bool& f) : on(f) { on = true; }
            ~Flag() { on = false; }
        } flag(pumping_);
        pump_();
    }
}

int32_t Link::receive() {
    // receive() waits 500 ms; receiveFast waits 30 ms.
    return receive(500);
}

int32_t Link::receiveWithin(int32_t timeoutMs) {
    return receive(timeoutMs);
}

int32_t Link::receiveFast() {
    return receive(30);
}

void Link::clearInput() {
    // Only the bytes buffered here are dropped; bytes still in the chip's queue are read by the
    // next receive.
    if (d2xxAkt_) {
        rdBfCnt_ = 0;
        rdPos_ = 0;
    } else if (siort_) {
        siort_->purge();
    }
}

void Link::delayMs(uint16_t ms) {
    if (!pump_) {
        clock_->sleepMs(ms);
        return;
    }
    // The slices add up to ms, so the hook does not change the total sleep. With ms 0 the loop is
    // skipped, and the hook is never called after the last slice.
    int left = ms;
    while (left > 0) {
        const int slice = std::min(left, kPumpIntervalMs);
        clock_->sleepMs(slice);
        left -= slice;
        if (left > 0) {
            callPump();
        }
    }
}

std::string Link::portName(int32_t port) {
    // Any number outside 1..10 becomes COM1, so 0 and 11 both give "COM1".
    if (port < 1 || port > 10) {
        port = 1;
    }
    return "COM" + std::to_string(port);
}

}  // namespace zembo
