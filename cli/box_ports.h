#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "link/d2xx.h"
#include "link/link.h"
#include "link/port_choice.h"
#include "link/port_map.h"
#include "link/serial_port_loader.h"
#include "operations/box_session.h"

namespace zembo::cli {

// The ways to the box that a --port choice allows, for one session: the
// serial port through the serial-port module (loaded only when the choice
// allows a serial port, and Qt with it) and the USB chip. Every box command
// and every lane of a station reaches its box through one of these.
//
// The session's link borrows the serial port: this object must outlive it.
class BoxPorts {
  public:
    // Makes the ports; false, with error() saying why, when the serial
    // module does not load, or when USB alone was asked for and libftdi1
    // cannot be had. `dataDir` holds the port map for COM names; `missingMap`
    // says whether a run writes the map's defaults there when it is missing.
    bool make(const PortChoice& choice, const std::filesystem::path& dataDir,
              PortMap::Missing missingMap = PortMap::Missing::Create);
    // Hands the ports to `session`, its link set to take only the USB chip
    // the choice names ("usb:SERIAL"). Once, after make().
    void connect(ops::BoxSession& session);

    const std::string& error() const { return error_; }
    // The serial port, when one was loaded.
    DeviceSerialPort* serialPort() const { return serial_.port.get(); }
    // "cannot open DEVICE: reason" while the serial port tried and failed to
    // open; empty otherwise.
    std::string openFailure() const;

  private:
    PortChoice choice_;
    LoadedSerialPort serial_;
    SerialPortFactory factory_;
    std::unique_ptr<D2xx> usb_;
    std::string error_;
};

}  // namespace zembo::cli
