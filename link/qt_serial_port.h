#pragma once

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
    // Waits, within a bound, until what was written has left the program and
    // the driver; false when the line did not take it in time.
    bool drainOutput();
    void dropIfGone();

    Resolver resolve_;
    std::unique_ptr<QSerialPort> port_;
    std::string device_;
    std::string lastError_;
};

}  // namespace zembo
