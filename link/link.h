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
inline constexpr int FLBUFEND = 31;
using TDATARY = std::array<int32_t, FLBUFEND + 1>;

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
    static constexpr std::array<const char*, 4> USB_DESCRIPTIONS{
        "ZEMBO", "USB <-> Serial Converter", "USB <-> Serial Cable", "QXT Zembo"};
    static constexpr uint32_t USB_BUFFER_SIZE = 32768;

    // The clock defaults to the system's; `d2xx`, `log` and `clock` must
    // outlive the link.
    Link(SerialPortFactory serialFactory, D2xx& d2xx, TraceLog& log, LinkClock* clock = nullptr);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    void CREATECOM();
    void DESTROYCOM();
    void OPENCOM(int32_t PRT, int32_t BR);
    void CLOSECOM();

    void OUTCOM(uint8_t B);
    void OUTCOM4BT(uint8_t B1, uint8_t B2, uint8_t B3, uint8_t B4);
    void OUTCOM8BT(uint8_t B1, uint8_t B2, uint8_t B3, uint8_t B4, uint8_t B5, uint8_t B6,
                   uint8_t B7, uint8_t B8);
    void OUTCOM32DBT(uint8_t CB, const TDATARY& DA);

    // 0..255, or -1 when nothing arrived in time (or the USB device failed).
    int32_t INCOM();
    int32_t INCOMDLY(int32_t TIO);
    int32_t INCOMFST();

    // Throws away what the box has sent so far; what the program has sent
    // still reaches the box (the serial port waits for it to leave), so a
    // resync or command may go out right before.
    void CLEARINCOM();
    void DELAYMS(uint16_t MS);

    static std::string GETPORTNAME(int32_t PRT);

    bool D2XXAKT() const { return d2xxAkt_; }
    bool D2XXRUN() const { return d2xxRun_; }
    bool CPOPEN() const { return cpOpen_; }
    int32_t RDBFCNT() const { return rdBfCnt_; }
    int32_t RDPOS() const { return rdPos_; }

    // The serial-port object between CREATECOM and DESTROYCOM, else null.
    SerialPort* SIORT() const { return siort_.get(); }
    // The description of the USB device last taken.
    const std::string& FT_DEVICE_STRING() const { return ftDeviceString_; }

    // Takes only the FTDI device with this USB serial number (opened by its
    // serial number, whatever its description), so that one of several
    // boxes can be chosen; empty, the default: the first device with one of
    // the box's descriptions. Set before the first OPENCOM.
    void setUsbSerialNumber(std::string serialNumber) {
        usbSerialWanted_ = std::move(serialNumber);
    }
    const std::string& wantedUsbSerialNumber() const { return usbSerialWanted_; }
    // The USB serial number of the box's FTDI chip while the link has it
    // open; empty on a serial port, before the first OPENCOM, and for a chip
    // without one.
    std::string usbSerialNumber();
    LinkClock& clock() { return *clock_; }

    // The D2XX error report. It stays off as the program has always had it;
    // when switched on, failures go to `report` (the link itself never
    // shows anything).
    void setErrorReport(bool enabled, std::function<void(const std::string&)> report = {});

    // Called about every PUMP_INTERVAL_MS while a receive or DELAYMS waits,
    // so that a window stays responsive through long time-outs. Nothing
    // changes on the wire and no wait gets longer or shorter; a reply that
    // is already there is taken without a call. Empty = no calls, and the
    // waits are made exactly as without a hook.
    static constexpr int PUMP_INTERVAL_MS = 20;
    void setPump(std::function<void()> pump) { pump_ = std::move(pump); }
    const std::function<void()>& pump() const { return pump_; }

  private:
    // The D2XX wrapper.
    FtStatus GETFTDEVICECOUNT();
    FtStatus GETFTDEVICEDESCRIPTION(uint32_t index);
    FtStatus OPEN_USB_DEVICE_BY_DEVICE_DESCRIPTION(const std::string& description);
    FtStatus CLOSE_USB_DEVICE();
    FtStatus GET_USB_DEVICE_QUEUESTATUS();
    uint32_t WRITE_USB_DEVICE_BUFFER(uint32_t count);
    uint32_t READ_USB_DEVICE_BUFFER(uint32_t count);
    void FT_ERROR_REPORT(const char* operation, FtStatus status);

    void searchUsbDevice();
    void openUsbDeviceBySerialNumber();
    void sendBlock(const uint8_t* bytes, uint32_t count);
    int32_t receive(int32_t TIO);
    int32_t READUSBDEV(int32_t TIO);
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
