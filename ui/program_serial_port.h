#pragma once

#include <memory>

#include "link/device_serial_port.h"

namespace zembo::ui {

// The serial port the window program reaches a real box through:
// QtSerialPort where Qt has its serial module (Linux), the system's own COM
// port on Windows, whose Qt is built without it. CMake picks the file.
std::unique_ptr<DeviceSerialPort> makeProgramSerialPort(DeviceSerialPort::Resolver resolve);

}  // namespace zembo::ui
