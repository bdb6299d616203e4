#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/record_files.h"
#include "core/state.h"
#include "link/d2xx.h"
#include "link/device_serial_port.h"
#include "link/link.h"
#include "link/port_map.h"
#include "protocol/box_protocol.h"

namespace zembo::sim {
struct InProcessBox;
}

namespace zembo::ui {

// Where the window program finds its files and its box.
struct SessionOptions {
    // The settings, record files and ComPorts.txt.
    std::filesystem::path dataDirectory;
    // Where the file dialogs start when the settings name no folder.
    std::filesystem::path programDirectory;
    // Runs against the virtual box in this process, paced at the real speed.
    bool virtualBox = false;

    // For tests: the serial port, the USB library and the clock to use
    // instead of the machine's (all must outlive the session).
    SerialPort* serialPort = nullptr;
    D2xx* usb = nullptr;
    LinkClock* clock = nullptr;
};

// Everything one run of the window program works with: the state, the record
// files, the one link and the protocol on it.
class ProgramSession {
  public:
    explicit ProgramSession(const SessionOptions& options);
    ~ProgramSession();
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    State state;
    RecordFiles files;

    Link& link() { return *link_; }
    BoxProtocol& box() { return *box_; }
    bool isVirtual() const { return virtualBox_ != nullptr; }
    sim::InProcessBox* virtualBox() { return virtualBox_.get(); }

    // What the port menu shows beside "COMn": the device it opens here.
    std::string portDevice(int port) const;

  private:
    std::unique_ptr<sim::InProcessBox> virtualBox_;
    std::unique_ptr<DeviceSerialPort> serial_;
    std::unique_ptr<D2xx> ownUsb_;
    PortMap portMap_;
    bool externalPort_ = false;
    std::unique_ptr<Link> link_;
    std::unique_ptr<BoxProtocol> box_;
};

}  // namespace zembo::ui
