#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "link/device_serial_port.h"

class QSerialPort;

namespace zembo {

// The program's serial port, on QtSerialPort. Everything blocks and works
// without a running event loop (a QCoreApplication should exist, or Qt
// warns once about socket notifiers). A port that refuses DTR or RTS, such
// as a pseudo-terminal, still works; a device that disappears is closed, so
// later receives give -1 at once.
//
// QSerialPort opens and configures the device. On Unix the bytes then go
// straight through its descriptor: QSerialPort's own blocking calls cost
// several system calls and a round of its bookkeeping per byte, which for
// the protocol's single-byte sends came to more than the kernel's part of
// the exchange. Bytes that an event loop (the window program's) lets
// QSerialPort read into its buffer are still taken from there first.
class QtSerialPort : public DeviceSerialPort {
  public:
    explicit QtSerialPort(Resolver resolve = {});
    ~QtSerialPort() override;

    void close() override;
    bool connect(const std::string& portName) override;
    void configure(int32_t baud) override;
    void sendByte(uint8_t b) override;
    void sendBytes(std::span<const uint8_t> bytes) override;
    int32_t receiveByte(int timeoutMs) override;
    void purge() override;

    bool isOpen() const override;
    const std::string& device() const override { return device_; }
    const std::string& lastError() const override { return lastError_; }

  private:
    void write(const char* data, int64_t size);
    // Takes the next byte that has already been read, from our buffer or
    // QSerialPort's; -1 when there is none.
    int32_t takeBuffered();
    // Closes the port for an error of the device, keeping its text.
    void dropForError(int error);
    // Waits, within a bound, until what was written has left the program and
    // the driver; false when the line did not take it in time.
    bool drainOutput();
    void dropIfGone();

    Resolver resolve_;
    std::unique_ptr<QSerialPort> port_;
    std::string device_;
    std::string lastError_;
    // What one read from the descriptor brought beyond the byte asked for:
    // input_[inputPos_, inputEnd_). A read fills the buffer in place and
    // touches only the bytes that came; a receive per exchange must not
    // clear or allocate kilobytes.
    static constexpr std::size_t kReadChunk = 4096;
    std::array<uint8_t, kReadChunk> input_{};
    std::size_t inputPos_ = 0;
    std::size_t inputEnd_ = 0;
};

}  // namespace zembo
