#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace zembo {

// How a command-line tool reaches the box, from its --port argument.
struct PortChoice {
    // Look for the box's FTDI chip first, as the program does.
    bool usb = false;
    // Fall back to (or use only) the serial port.
    bool serial = false;
    // The port number open gets.
    int32_t port = 1;
    // A device to open for that port number instead of the port map's.
    std::string device;
    // Only the box whose FTDI chip has this USB serial number ("usb:SERIAL").
    std::string usbSerial;
    // Set when the argument makes no sense; nothing else is then.
    std::string error;
};

// `argument` empty: the program's own choice, USB when the box's chip is
// there, else serial port `settingsPort` through the port map. "usb": the
// FTDI chip only; "usb:SERIAL": only the FTDI chip with that USB serial
// number. "COM1" … "COM10": that serial port through the port map.
// Anything else is a device ("/dev/ttyUSB0", a pseudo-terminal).
PortChoice choosePort(const std::string& argument, int32_t settingsPort);

// How a choice reads in messages: "usb", "usb:FT4ABC12", "COM3", "/dev/pts/4".
std::string describePort(const PortChoice& choice);

class PortMap;

// One name for the box a choice reaches, whichever of its names it was given
// by, so that two lanes never talk to one box: a device by its real path
// (symlinks followed, COMn through `portMap`), and a serial port the kernel
// made for a USB chip by that chip's serial number as "usb:SERIAL", the
// name "usb:SERIAL" gives it too. `sysRoot` holds the kernel's device tree
// (/sys).
std::string boxIdentity(const PortChoice& choice, const PortMap& portMap,
                        const std::filesystem::path& sysRoot = "/sys");

}  // namespace zembo
