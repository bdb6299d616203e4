#include "ui/program_session.h"

#include "link/ftdi_d2xx.h"
#include "link/qt_serial_port.h"
#include "sim/box_config.h"
#include "sim/in_process_port.h"

namespace zembo::ui {

namespace {

PortMap readPortMap(const SessionOptions& options) {
    if (options.virtualBox || options.serialPort) {
        return PortMap();
    }
    return PortMap(options.dataDirectory / PortMap::PORT_MAP_FILE_NAME);
}

}  // namespace

ProgramSession::ProgramSession(const SessionOptions& options)
    : files(options.dataDirectory, options.programDirectory), portMap_(readPortMap(options)) {
    SerialPortFactory factory;
    D2xx* usb = options.usb;
    if (options.serialPort) {
        externalPort_ = true;
        factory = borrowSerialPort(*options.serialPort);
    } else if (options.virtualBox) {
        // The box a newcomer tries the program with: the real pace of the
        // line and of the parts, an ATmega on the connector.
        sim::BoxConfig config;
        config.realistic = true;
        config.baud = 115200;
        virtualBox_ = std::make_unique<sim::InProcessBox>(config, sim::TimeKind::Real);
        factory = borrowSerialPort(virtualBox_->port);
    } else {
        serial_ = std::make_unique<QtSerialPort>(
            [map = portMap_](const std::string& name) { return map.deviceFor(name); });
        factory = borrowSerialPort(*serial_);
    }
    if (!usb) {
        if (options.virtualBox || options.serialPort) {
            ownUsb_ = std::make_unique<NoD2xx>();
        } else {
            ownUsb_ = std::make_unique<FtdiD2xx>();
        }
        usb = ownUsb_.get();
    }
    link_ = std::make_unique<Link>(std::move(factory), *usb, files, options.clock);
    box_ = std::make_unique<BoxProtocol>(*link_, state, files);
}

ProgramSession::~ProgramSession() = default;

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
