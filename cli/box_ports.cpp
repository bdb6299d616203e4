/*
 * Builds, for one session, the serial-port factory and the USB chip access that a port choice
 * allows, and then hands both to a BoxSession. make() must run first. It loads the serial port
 * through the loader when the choice allows one, and uses a null serial port when it does not.
 * connect() moves the factory and the USB object into the session. The loaded serial port stays
 * here, so openFailure() can still read it afterwards.
 */
#include "cli/box_ports.h"

#include <optional>

#include "link/ftdi_d2xx.h"
#include "link/null_serial_port.h"

namespace zembo::cli {

bool BoxPorts::make(const PortChoice& choice, const std::filesystem::path& dataDir,
                    PortMap::Missing missingMap) {
    choice_ = choice;
    if (choice.serial) {
        std::optional<PortMap> map;
        if (choice.device.empty()) {
            // The port map is read only when no device was named. The lambda below copies the
            // optional, so each name the loader asks about goes through the map, or else resolves
            // to the named device.
            map.emplace(dataDir / PortMap::kPortMapFileName, missingMap);
        }
        serial_ = loadSerialPort([map, device = choice.device](const std::string& name) {
            return map ? map->deviceFor(name) : device;
        });
        if (!serial_.port) {
            error_ = serial_.error;
            return false;
        }
        // The factory lends the port that serial_ keeps, rather than owning it.
        factory_ = borrowSerialPort(*serial_.port);
    } else {
        factory_ = [] { return std::make_unique<NullSerialPort>(); };
    }
    if (choice.usb) {
        auto ftdi = std::make_unique<FtdiD2xx>();
        // With the serial port to fall back on, a machine without libftdi1
        // is one without USB access; asked for USB alone, say why not.
        if (!ftdi->loadError().empty() && !choice.serial) {
            error_ = ftdi->loadError();
            return false;
        }
        usb_ = std::move(ftdi);
    } else {
        usb_ = std::make_unique<NoD2xx>();
    }
    return true;
}

void BoxPorts::connect(ops::BoxSession& session) {
    // Both members are moved out here, so a second call would hand the session nothing.
    session.connect(std::move(factory_), std::move(usb_));
    session.link().setUsbSerialNumber(choice_.usbSerial);
}

std::string BoxPorts::openFailure() const {
    const DeviceSerialPort* port = serial_.port.get();
    if (!port || port->isOpen() || port->lastError().empty()) {
        return {};
    }
    return "cannot open " + port->device() + ": " + port->lastError();
}

}  // namespace zembo::cli
