/*
 * Maps the port names COM1 to COM10 to device paths. The table starts with per-platform defaults,
 * and the file constructor lays any valid "COMn=device" lines from a text file over them, or
 * writes the default text when the file is absent and Missing::Create is asked for. deviceFor
 * resolves a name through portNumber and the table on non-Windows builds and passes other names
 * through. device and setDevice read and change the table for the current run only.
 */
#include "link/port_map.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace zembo {

namespace fs = std::filesystem;

namespace {

// Strips spaces, tabs, CR and LF from both ends, so " \tCOM3\r" becomes "COM3"; an all-whitespace
// string gives an empty one.
std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// USB-serial adapters (the box's FTDI chip among them) first, since the
// program's default port is COM1, then CDC devices, then on-board ports.
constexpr std::array<const char*, PortMap::kPortCount> kDefaultDevices{
    "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3", "/dev/ttyACM0",
    "/dev/ttyACM1", "/dev/ttyS0",   "/dev/ttyS1",   "/dev/ttyS2",   "/dev/ttyS3"};

}  // namespace

PortMap::PortMap() {
    for (int port = 1; port <= kPortCount; ++port) {
        devices_[static_cast<std::size_t>(port - 1)] = defaultDevice(port);
    }
}

// Delegating first fills every slot with its default, so the file only overrides; when two lines
// name one port, the later line wins.
PortMap::PortMap(const fs::path& file, Missing missing) : PortMap() {
    std::error_code ec;
    // The error_code keeps exists from throwing; a path that cannot be checked counts as missing.
    if (!fs::exists(file, ec)) {
        if (missing == Missing::Leave) {
            return;
        }
        std::ofstream out(file, std::ios::binary);
        if (out) {
            out << defaultFileText();
        }
        return;
    }
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        // "com2 = /dev/ttyUSB5" sets slot 1 to "/dev/ttyUSB5"; an unknown name or an empty device
        // leaves the default.
        const auto port = portNumber(trim(line.substr(0, eq)));
        std::string device = trim(line.substr(eq + 1));
        if (port && !device.empty()) {
            devices_[static_cast<std::size_t>(*port - 1)] = std::move(device);
        }
    }
}

std::optional<int> PortMap::portNumber(const std::string& portName) {
    // Only "COM" plus one or two digits fits, which also keeps n far from overflow.
    if (portName.size() < 4 || portName.size() > 5) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        // Clearing bit 0x20 folds ASCII lower case to upper, so 'c' (0x63) compares as 'C' (0x43).
        if ((portName[i] & ~0x20) != "COM"[i]) {
            return std::nullopt;
        }
    }
    int n = 0;
    for (std::size_t i = 3; i < portName.size(); ++i) {
        if (portName[i] < '0' || portName[i] > '9') {
            return std::nullopt;
        }
        n = n * 10 + (portName[i] - '0');
    }
    // "COM10" gives 10, "COM11" gives 11 and is refused, and "COM01" is refused for its leading
    // zero.
    if (n < 1 || n > kPortCount || portName[3] == '0') {
        return std::nullopt;
    }
    return n;
}

std::string PortMap::defaultDevice(int port) {
#ifdef _WIN32
    return "COM" + std::to_string(port);
#else
    return kDefaultDevices[static_cast<std::size_t>(port - 1)];
#endif
}

std::string PortMap::defaultFileText() {
    std::ostringstream out;
    out << "# Which device each port number of the ZEMBO program opens.\n"
           "# One line per port, COM1 to COM10: COMn=device. Change a device to\n"
           "# point a port number somewhere else (for example COM1=/dev/zembo with\n"
           "# the udev rule, or a pseudo-terminal of the virtual box); delete this\n"
           "# file to get the defaults back. Lines starting with # are ignored.\n";
    for (int port = 1; port <= kPortCount; ++port) {
        out << "COM" << port << '=' << defaultDevice(port) << '\n';
    }
    return out.str();
}

std::string PortMap::deviceFor(const std::string& portName) const {
#ifdef _WIN32
    return portName;
#else
    if (const auto port = portNumber(portName)) {
        return device(*port);
    }
    return portName;
#endif
}

// A port outside 1..10 falls back to port 1, so the returned reference always names a table entry.
const std::string& PortMap::device(int port) const {
    if (port < 1 || port > kPortCount) {
        port = 1;
    }
    return devices_[static_cast<std::size_t>(port - 1)];
}

// Out-of-range ports are ignored; nothing is written to the file.
void PortMap::setDevice(int port, std::string device) {
    if (port >= 1 && port <= kPortCount) {
        devices_[static_cast<std::size_t>(port - 1)] = std::move(device);
    }
}

}  // namespace zembo
