#pragma once

#include <memory>
#include <string>

#include "link/device_serial_port.h"

namespace zembo {

// The program's serial port (QtSerialPort) is also built as a module of its
// own, so that a program without Qt loads Qt only when it opens a port: Qt
// and the ICU behind it cost more at start-up than most file commands take.
struct LoadedSerialPort {
    std::unique_ptr<DeviceSerialPort> port;
    // Why there is no port.
    std::string error;
};

// Loads the module from the running executable's directory, else by its
// name through the system's library path, and makes a port with `resolve`.
// The module stays loaded until the program ends (Qt cannot be unloaded).
LoadedSerialPort loadSerialPort(DeviceSerialPort::Resolver resolve = {});

}  // namespace zembo

// The module's one export. It makes sure Qt's application object exists,
// then creates the port; `resolve` may be null and is copied. Windows has
// no module: its serial port is the system's own.
#ifndef _WIN32
extern "C" __attribute__((visibility("default"))) zembo::DeviceSerialPort* zembo_create_serial_port(
    const zembo::DeviceSerialPort::Resolver* resolve);
#endif
