#include "link/serial_port_loader.h"

#include "link/com_port.h"

namespace zembo {

// Windows has no module to load: its serial port is the system's own, and
// costs nothing at start-up.
LoadedSerialPort loadSerialPort(DeviceSerialPort::Resolver resolve) {
    LoadedSerialPort loaded;
    loaded.port = std::make_unique<ComPort>(std::move(resolve));
    return loaded;
}

}  // namespace zembo
