#include "link/port_choice.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "link/link.h"
#include "link/port_map.h"

namespace zembo {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The serial number of the USB device a tty belongs to, from sysfs: the
// first folder up the tty's device path that is a USB device (it has an
// idVendor) holds it in "serial". Empty for a tty not on USB, or a chip
// without a serial number (its hub's is not its own).
std::string usbSerialOfTty(const std::string& ttyName, const std::filesystem::path& sysRoot) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path dir = fs::canonical(sysRoot / "class" / "tty" / ttyName / "device", ec);
    for (; !dir.empty() && dir != dir.parent_path(); dir = dir.parent_path()) {
        if (!fs::exists(dir / "idVendor", ec)) {
            continue;
        }
        std::ifstream file(dir / "serial");
        std::string serial;
        std::getline(file, serial);
        return serial;
    }
    return {};
}

}  // namespace

PortChoice choosePort(const std::string& argument, int32_t settingsPort) {
    PortChoice choice;
    if (argument.empty()) {
        choice.usb = true;
        choice.serial = true;
        choice.port = settingsPort >= 1 && settingsPort <= PortMap::kPortCount ? settingsPort : 1;
        return choice;
    }
    if (lower(argument) == "usb") {
        choice.usb = true;
        return choice;
    }
    if (lower(argument).rfind("usb:", 0) == 0) {
        // Serial numbers are compared as the chip reports them, case and all.
        choice.usb = true;
        choice.usbSerial = argument.substr(4);
        if (choice.usbSerial.empty()) {
            choice.usb = false;
            choice.error = "no serial number after \"usb:\" (zembo-cli boxes lists them)";
        }
        return choice;
    }
    choice.serial = true;
    if (const auto port = PortMap::portNumber(argument)) {
        choice.port = *port;
        return choice;
    }
    if (lower(argument).rfind("com", 0) == 0 && argument.find('/') == std::string::npos) {
        choice.serial = false;
        choice.error = "unknown port \"" + argument + "\": the ports are COM1 to COM10";
        return choice;
    }
    choice.device = argument;
    return choice;
}

std::string describePort(const PortChoice& choice) {
    if (!choice.serial) {
        return choice.usbSerial.empty() ? "usb" : "usb:" + choice.usbSerial;
    }
    if (!choice.device.empty()) {
        return choice.device;
    }
    return Link::portName(choice.port);
}

std::string boxIdentity(const PortChoice& choice, const PortMap& portMap,
                        const std::filesystem::path& sysRoot) {
    namespace fs = std::filesystem;
    if (!choice.serial) {
        return describePort(choice);
    }
    const fs::path device =
        choice.device.empty() ? fs::path(portMap.device(choice.port)) : fs::path(choice.device);
    std::error_code ec;
    fs::path real = fs::weakly_canonical(fs::absolute(device, ec), ec);
    if (real.empty()) {
        real = device.lexically_normal();
    }
    if (const std::string serial = usbSerialOfTty(real.filename().string(), sysRoot);
        !serial.empty()) {
        return "usb:" + serial;
    }
    return real.string();
}

}  // namespace zembo
