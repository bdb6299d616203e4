#pragma once

#include <functional>
#include <string>

#include "link/serial_port.h"

namespace zembo {

// A serial port on one of the system's devices. Beyond what the link needs
// it says which device it tried and why that failed, for the messages of a
// program that could not reach the box.
class DeviceSerialPort : public SerialPort {
  public:
    // Turns the link's port names ("COM1" …) into the device to open; by
    // default the name itself.
    using Resolver = std::function<std::string(const std::string&)>;

    virtual bool isOpen() const = 0;
    // The device the last connect tried, and why it failed if it did.
    virtual const std::string& device() const = 0;
    virtual const std::string& lastError() const = 0;
};

}  // namespace zembo
