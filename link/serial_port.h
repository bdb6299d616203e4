#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zembo {

// The platform's serial-port object as the link uses it. The program's one
// is QtSerialPort behind this interface; tests and the in-process virtual box
// put their own behind it.
class SerialPort {
  public:
    virtual ~SerialPort() = default;

    // Harmless when the port is not open.
    virtual void close() = 0;
    // Opens the named device; false when it cannot be opened (no report).
    virtual bool connect(const std::string& portName) = 0;
    // baud, 8 data bits, no parity, one stop bit, no flow control, DTR and
    // RTS held on. A port that refuses the control lines still works.
    virtual void configure(int32_t baud) = 0;
    virtual void sendByte(uint8_t b) = 0;
    // The whole block in one write.
    virtual void sendBytes(std::span<const uint8_t> bytes) = 0;
    // 0..255, or -1 when nothing arrived within timeoutMs (at once when the
    // port is not open).
    virtual int32_t receiveByte(int timeoutMs) = 0;
    // Lets what was sent leave first, then discards pending input. The
    // protocol purges right behind a resync or a command that the box must
    // still get; only what came back before is stale. The wait is bounded:
    // output a stuck line has not taken by then is discarded too, so that it
    // cannot go out with a later command.
    virtual void purge() = 0;
};

}  // namespace zembo
