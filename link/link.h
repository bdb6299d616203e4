#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/trace_log.h"
#include "link/d2xx.h"
#include "link/serial_port.h"

namespace zembo {

// A block of page loads, page reads and flash-store writes; only the low
// byte of each entry goes on the wire.
inline constexpr int kBlockLast = 31;
using Block32 = std::array<int32_t, kBlockLast + 1>;

// Sleeps and the monotonic time the link waits by. Tests put a recording
// clock here so that waits cost no real time and show up in the transcript.
class LinkClock {
  public:
    virtual ~LinkClock() = default;
    virtual void sleepMs(int ms) = 0;
    virtual int64_t nowMs() = 0;
};

class SystemLinkClock : public LinkClock {
  public:
    void sleepMs(int ms) override;
    int64_t nowMs() override;
};

using SerialPortFactory = std::function<std::unique_ptr<SerialPort>()>;

// A factory that hands out a port owned by someone else (a test's fake or
// the in-process virtual box).
SerialPortFactory borrowSerialPort(SerialPort& port);

// The one byte link to the box: the serial port, or the box's FTDI chip used
// raw when one with a known description is found. The program owns exactly
// one. Nothing here reports a failure: a box that is not reached shows up as
// receives of -1.
class Link {
  public:
    // The descriptions that identify the box's FTDI chip, in the order they
    // are looked for.
    static constexpr std::array<const char*, 4> kUsbDescriptions{
        "ZEMBO", "USB <-> Serial Converter", "USB <-> Serial Cable", "QXT Zembo"};
    static constexpr uint32_t kUsbBufferSize = 32768;

    // The clock defaults to the system's; `d2xx`, `log` and `clock` must
    // outlive the link.
    Link(SerialPortFactory serialFactory, D2xx& d2xx, TraceLog& log, LinkClock* clock = nullptr);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    void create();
    void destroy();
    void open(int32_t port, int32_t baud);
    void close();

    void send(uint8_t B);
    void send4(uint8_t B1, uint8_t B2, uint8_t B3, uint8_t B4);
    void send8(uint8_t B1, uint8_t B2, uint8_t B3, uint8_t B4, uint8_t B5, uint8_t B6, uint8_t B7,
               uint8_t B8);
    void sendWithBlock(uint8_t command, const Block32& payload);

    // 0..255, or -1 when nothing arrived in time (or the USB device failed).
    int32_t receive();
    int32_t receiveWithin(int32_t timeoutMs);
    int32_t receiveFast();

    // Throws away what the box has sent so far; what the program has sent
    // still reaches the box (the serial port waits for it to leave), so a
    // resync or command may go out right before.
    void clearInput();
    void delayMs(uint16_t ms);

    static std::string portName(int32_t port);

    bool usesUsbChip() const { return d2xxAkt_; }
    bool usbChipLoaded() const { return d2xxRun_; }
    bool isOpen() const { return cpOpen_; }
    int32_t bufferedCount() const { return rdBfCnt_; }
    int32_t bufferPosition() const { return rdPos_; }

    // The serial-port object between create and destroy, else null.
    SerialPort* serialPort() const { return siort_.get(); }
    // The description of the USB device last taken.
    const std::string& usbDeviceName() const { return ftDeviceString_; }

    // Takes only the FTDI device with this USB serial number (opened by its
    // serial number, whatever its description), so that one of several
    // boxes can be chosen; empty, the default: the first device with one of
    // the box's descriptions. Set before the first open.
    void setUsbSerialNumber(std::string serialNumber) {
        usbSerialWanted_ = std::move(serialNumber);
    }
    const std::string& wantedUsbSerialNumber() const { return usbSerialWanted_; }
    // The USB serial number of the box's FTDI chip while the link has it
    // open; empty on a serial port, before the first open, and for a chip
    // without one.
    std::string usbSerialNumber();
    LinkClock& clock() { return *clock_; }

    // The D2XX error report. It stays off as the program has always had it;
    // when switched on, failures go to `report` (the link itself never
    // shows anything).
    void setErrorReport(bool enabled, std::function<void(const std::string&)> report = {});

    // Called about every kPumpIntervalMs while a receive or delayMs waits,
    // so that a window stays responsive through long time-outs. Nothing
    // changes on the wire and no wait gets longer or shorter; a reply that
    // is already there is taken without a call. Empty = no calls, and the
    // waits are made exactly as without a hook.
    static constexpr int kPumpIntervalMs = 20;
    void setPump(std::function<void()> pump) { pump_ = std::move(pump); }
    const std::function<void()>& pump() const { return pump_; }

  private:
    // The D2XX wrapper.
    FtStatus countUsbDevices();
    FtStatus readUsbDeviceDescription(uint32_t index);
    FtStatus openUsbDevice(const std::string& description);
    FtStatus closeUsbDevice();
    FtStatus readUsbQueueStatus();
    uint32_t writeUsbBuffer(uint32_t count);
    uint32_t readUsbBuffer(uint32_t count);
    void reportUsbError(const char* operation, FtStatus status);

    void searchUsbDevice();
    void openUsbDeviceBySerialNumber();
    void sendBlock(const uint8_t* bytes, uint32_t count);
    int32_t receive(int32_t timeoutMs);
    int32_t receiveUsb(int32_t timeoutMs);
    void callPump();

    SerialPortFactory serialFactory_;
    D2xx& d2xx_;
    TraceLog& log_;
    std::unique_ptr<LinkClock> ownClock_;
    LinkClock* clock_;

    std::unique_ptr<SerialPort> siort_;
    bool d2xxAkt_ = false;
    bool d2xxRun_ = false;
    bool cpOpen_ = false;
    int32_t rdBfCnt_ = 0;
    int32_t rdPos_ = 0;

    D2xx::Handle ftHandle_ = 0;
    bool handleOpen_ = false;
    std::unique_ptr<uint8_t[]> ftInBuffer_;
    std::unique_ptr<uint8_t[]> ftOutBuffer_;
    uint32_t ftQBytes_ = 0;
    uint32_t ftDeviceCount_ = 0;
    std::array<char, 51> ftDeviceStringBuffer_{};
    std::string ftDeviceString_;
    bool ftEnableErrorReport_ = false;
    std::function<void(const std::string&)> errorReport_;
    std::function<void()> pump_;
    bool pumping_ = false;
    std::string usbSerialWanted_;
    // Asked of the open device once; gone with its handle.
    std::optional<std::string> usbSerial_;
};

}  // namespace zembo
