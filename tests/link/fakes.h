#pragma once

// Scripted stand-ins for the box's side of the link: a serial port that
// records everything sent and plays replies (silence included), a D2XX
// layer with FTDI devices that can be busy, unreadable or unplugged, a clock
// whose sleeps cost nothing, and a trace log that collects its lines. All of
// them write into one transcript, so a test sees the order of sends,
// receives, purges and waits exactly as they happened.

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "core/trace_log.h"
#include "link/d2xx.h"
#include "link/link.h"
#include "link/serial_port.h"

namespace zembo::testing {

// Events, one string each:
//   "tx 1 2 3"     one write of these bytes
//   "rx30=164"     a receive with its time-out in ms and what it gave
//   "purge", "sleep 10", "close", "connect COM1", "configure 115200"
using Transcript = std::vector<std::string>;

// Builds an expected transcript.
class Wire {
  public:
    // One write of all the bytes.
    Wire& tx(std::initializer_list<int> bytes);
    Wire& tx(const std::vector<int>& bytes);
    // Each byte a write of its own.
    Wire& txEach(std::initializer_list<int> bytes);
    Wire& txEach(const std::vector<int>& bytes);
    Wire& rx(int timeoutMs, int value);
    Wire& sleep(int ms);
    Wire& purge();
    Wire& event(std::string e);
    Wire& append(const Wire& other);

    const Transcript& events() const { return events_; }
    operator const Transcript&() const { return events_; }

  private:
    Transcript events_;
};

// Only the bytes written, in order, whatever the write boundaries.
std::vector<int> sentBytes(const Transcript& t);
// How many events start with `prefix`.
int countEvents(const Transcript& t, const std::string& prefix);

class FakeSerialPort : public SerialPort {
  public:
    explicit FakeSerialPort(Transcript& transcript) : t_(transcript) {}

    // The box's next replies in order; -1 is a receive that times out.
    void reply(std::initializer_list<int> values);
    void reply(const std::vector<int>& values);
    // Bytes already waiting in the input; a purge throws them away.
    void stale(std::initializer_list<int> values);
    // Called after every write with its bytes, to queue replies that depend
    // on what was sent.
    std::function<void(std::span<const uint8_t>, FakeSerialPort&)> onSend;

    bool openable = true;
    bool isOpen() const { return open_; }
    std::size_t repliesLeft() const { return replies_.size(); }

    void close() override;
    bool connect(const std::string& portName) override;
    void configure(int32_t baud) override;
    void sendByte(uint8_t b) override;
    void sendBytes(std::span<const uint8_t> bytes) override;
    int32_t receiveByte(int timeoutMs) override;
    void purge() override;

  private:
    void sent(std::span<const uint8_t> bytes);

    Transcript& t_;
    bool open_ = false;
    std::deque<int> replies_;
    std::deque<int> stale_;
};

class FakeClock : public LinkClock {
  public:
    explicit FakeClock(Transcript& transcript) : t_(transcript) {}
    void sleepMs(int ms) override;
    int64_t nowMs() override { return now_; }
    // The waits in total since the start.
    int64_t sleptMs() const { return now_; }
    // Record 1 ms sleeps too (the USB poll makes thousands of them).
    bool recordShortSleeps = true;

  private:
    Transcript& t_;
    int64_t now_ = 0;
};

class CollectingLog : public TraceLog {
  public:
    void appendLog(const std::string& text, int32_t value) override {
        lines.push_back(formatLogLine(text, value));
    }
    std::vector<std::string> lines;
};

struct FakeUsbDevice {
    std::string description;
    std::string serialNumber;
    bool readable = true;         // the description can be read
    bool busy = false;            // another program holds it open
    bool present = true;          // plugged in
    std::deque<uint8_t> inbound;  // what the box has sent, waiting in the driver
    int emptyPolls = 0;           // queue-status answers of 0 before `inbound` shows
};

// D2XX over a list of fake devices. Handles are the device index + 1.
class FakeD2xx : public D2xx {
  public:
    std::vector<FakeUsbDevice> devices;
    // "count", "desc 0", "open kZemboFirmware", "close 2", "read 5", "write 1 2 3",
    // "open serial FT1", "create list", "get list", "info 1" (queue-status
    // polls are counted instead, there are too many).
    std::vector<std::string> calls;
    int statusPolls = 0;
    int opens = 0;
    std::vector<std::vector<uint8_t>> writes;
    bool countFails = false;

    FakeUsbDevice& device(const std::string& description);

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

    bool isOpen(const std::string& description) const;

  private:
    std::vector<std::size_t> present() const;
    FakeUsbDevice* byHandle(Handle handle);
    FtDeviceInfo rowOf(const FakeUsbDevice& d) const;
    FtStatus openWhere(const std::function<bool(const FakeUsbDevice&)>& wanted, Handle& handle);
    std::vector<bool> open_;
    std::vector<FtDeviceInfo> list_;
};

}  // namespace zembo::testing
