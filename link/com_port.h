#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "link/device_serial_port.h"

namespace zembo {

// The program's serial port on Windows: a COM port through the system's
// own calls. A port name ("COM3") opens \\.\COM3, the one form that also
// reaches COM10 and above; a name that already starts with \\ is taken as
// it is. Everything blocks. A port without modem lines (a bare adapter, a
// port emulated on a pseudo-terminal) still works; a device that
// disappears is closed, so later receives give -1 at once.
class ComPort : public DeviceSerialPort {
  public:
    explicit ComPort(Resolver resolve = {});
    ~ComPort() override;
    ComPort(const ComPort&) = delete;
    ComPort& operator=(const ComPort&) = delete;

    void close() override;
    bool connect(const std::string& portName) override;
    void configure(int32_t baud) override;
    void sendByte(uint8_t b) override;
    void sendBytes(std::span<const uint8_t> bytes) override;
    int32_t receiveByte(int timeoutMs) override;
    void purge() override;

    bool isOpen() const override { return handle_ != nullptr; }
    const std::string& device() const override { return device_; }
    const std::string& lastError() const override { return lastError_; }

    // The path CreateFileW gets for a device name.
    static std::string devicePath(const std::string& device);

  private:
    void write(const uint8_t* data, std::size_t size);
    // Sets the read time-out a receive waits for its first byte, unless it
    // is set already.
    bool setReadWait(int timeoutMs);
    // Takes what has arrived behind the first byte without waiting.
    void readQueued();
    // Waits, within a bound, until what was written has left the driver;
    // false when the line did not take it in time.
    bool drainOutput();
    // Closes the port for a failed call, keeping the system's text.
    void dropForError(unsigned long error);

    Resolver resolve_;
    // The system's handle; null while closed.
    void* handle_ = nullptr;
    std::string device_;
    std::string lastError_;
    // The read time-out set now; -1 before the first.
    int readWaitMs_ = -1;
    // What the reads brought beyond the byte asked for: input_[inputPos_,
    // inputEnd_).
    static constexpr std::size_t kReadChunk = 4096;
    std::array<uint8_t, kReadChunk> input_{};
    std::size_t inputPos_ = 0;
    std::size_t inputEnd_ = 0;
};

}  // namespace zembo
