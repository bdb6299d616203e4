#include "link/port_choice.h"

#include <algorithm>
#include <cctype>

#include "link/link.h"
#include "link/port_map.h"

namespace zembo {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

PortChoice choosePort(const std::string& argument, int32_t settingsPort) {
    PortChoice choice;
    if (argument.empty()) {
        choice.usb = true;
        choice.serial = true;
        choice.port = settingsPort >= 1 && settingsPort <= PortMap::PORT_COUNT ? settingsPort : 1;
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
    return Link::GETPORTNAME(choice.port);
}

}  // namespace zembo
