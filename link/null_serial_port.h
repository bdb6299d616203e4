#pragma once

#include "link/serial_port.h"

namespace zembo {

// A serial port that never opens: sends go nowhere and receives give -1 at
// once. Used where only the USB transport is wanted.
class NullSerialPort : public SerialPort {
  public:
    void close() override {}
    bool connect(const std::string&) override { return false; }
    void configure(int32_t) override {}
    void sendByte(uint8_t) override {}
    void sendBytes(std::span<const uint8_t>) override {}
    int32_t receiveByte(int) override { return -1; }
    void purge() override {}
};

}  // namespace zembo
