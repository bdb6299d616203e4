#include "link/serial_port_loader.h"

namespace zembo {

// The Win32 serial port takes this place; until then a box is reached on
// Windows through its USB chip only.
LoadedSerialPort loadSerialPort(DeviceSerialPort::Resolver /*resolve*/) {
    LoadedSerialPort loaded;
    loaded.error = "the serial port is not available on this platform";
    return loaded;
}

}  // namespace zembo
