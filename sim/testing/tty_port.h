#pragma once

#include <string>

#include "link/serial_port.h"

namespace zembo::sim::testing {

// A serial port on a terminal device through termios, raw, 8N1: enough to
// talk to zembo-sim's pseudo-terminal from a test without the program's own
// (Qt) serial port.
class TtyPort final : public SerialPort {
  public:
    ~TtyPort() override { close(); }

    void close() override;
    bool connect(const std::string& portName) override;
    void configure(int32_t baud) override;
    void sendByte(uint8_t b) override;
    void sendBytes(std::span<const uint8_t> bytes) override;
    int32_t receiveByte(int timeoutMs) override;
    void purge() override;

    bool isOpen() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace zembo::sim::testing
