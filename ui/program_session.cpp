/*
 * Sets up one run of the window program: the box session core and the transport it reaches the box
 * through. The constructor picks one of three transports: a test port supplied in the options, an
 * in-process virtual box at 115200 baud, or the machine's serial port resolved through the port
 * map. Test ports and the virtual box get NoD2xx, so no USB device is used; only the real port
 * gets FtdiD2xx. Finally the chosen factory, USB access and clock are handed to core_.connect.
 */
#include "ui/program_session.h"

#include "link/ftdi_d2xx.h"
#include "sim/box_config.h"
#include "sim/in_process_port.h"
#include "ui/program_serial_port.h"

namespace zembo::ui {

namespace {

// A test port or the virtual box needs no map, so an empty PortMap is returned and no file is
// read.
PortMap readPortMap(const SessionOptions& options) {
    if (options.virtualBox || options.serialPort) {
        return PortMap();
    }
    return PortMap(options.dataDirectory / PortMap::kPortMapFileName);
}

}  // namespace

ProgramSession::ProgramSession(const SessionOptions& options)
    : portMap_(readPortMap(options)),
      extendedMenus_(options.extendedMenus),
      dataDirectory_(options.dataDirectory),
      core_(options.dataDirectory, options.programDirectory),
      settings(core_.settings()),
      job(core_.job()),
      identity(core_.identity()),
      slots(core_.slots()),
      files(core_.files()) {
    SerialPortFactory factory;
    std::unique_ptr<D2xx> usb;
    if (options.serialPort) {
        externalPort_ = true;
        factory = borrowSerialPort(*options.serialPort);
        usb = std::make_unique<NoD2xx>();
    } else if (options.virtualBox) {
        // The box a newcomer tries the program with: the real pace of the
        // line and of the parts, an ATmega on the connector.
        sim::BoxConfig config;
        config.realistic = true;
        config.baud = 115200;
        virtualBox_ = std::make_unique<sim::InProcessBox>(config, sim::TimeKind::Real);
        factory = borrowSerialPort(virtualBox_->port);
        usb = std::make_unique<NoD2xx>();
    } else {
        // The resolver captures its own copy of portMap_ and maps port names to devices through
        // it.
        serial_ = makeProgramSerialPort(
            [map = portMap_](const std::string& name) { return map.deviceFor(name); });
        factory = borrowSerialPort(*serial_);
        usb = std::make_unique<FtdiD2xx>();
    }
    // Runs last, after serial_ or virtualBox_ exists, because the factory only borrows the port.
    core_.connect(std::move(factory), std::move(usb), options.clock);
}

ProgramSession::~ProgramSession() = default;

// The virtual box returns a fixed label and a test port returns nothing. Otherwise the device is
// looked up in the map for the port number.
std::string ProgramSession::portDevice(int port) const {
    if (virtualBox_) {
        return "virtual box";
    }
    if (externalPort_) {
        return {};
    }
    return portMap_.device(port);
}

}  // namespace zembo::ui
