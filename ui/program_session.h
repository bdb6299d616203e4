#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/box_identity.h"
#include "core/job.h"
#include "core/key_slot_list.h"
#include "core/record_files.h"
#include "core/settings.h"
#include "link/device_serial_port.h"
#include "link/link.h"
#include "link/port_map.h"
#include "operations/box_session.h"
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
    // Shows the extended menu set for the whole run, as "kq.txt" in the
    // current directory does.
    bool extendedMenus = false;

    // For tests: the serial port and the clock to use instead of the
    // machine's (both must outlive the session); no USB device is looked for.
    SerialPort* serialPort = nullptr;
    LinkClock* clock = nullptr;
};

// Everything one run of the window program works with: the box session
// (settings, job, box identity, slot list, record files, the one link and the protocol on it) and
// the way the bytes reach the box. The link object exists from here on (create).
class ProgramSession {
  public:
    explicit ProgramSession(const SessionOptions& options);
    ~ProgramSession();
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

  private:
    // The port and the virtual box outlive the link that borrows them.
    std::unique_ptr<sim::InProcessBox> virtualBox_;
    std::unique_ptr<DeviceSerialPort> serial_;
    PortMap portMap_;
    bool externalPort_ = false;
    bool extendedMenus_ = false;
    std::filesystem::path dataDirectory_;
    ops::BoxSession core_;

  public:
    Settings& settings;
    Job& job;
    BoxIdentity& identity;
    KeySlotList& slots;
    RecordFiles& files;

    ops::BoxSession& core() { return core_; }
    Link& link() { return core_.link(); }
    BoxProtocol& box() { return core_.box(); }
    ops::OpContext context(ops::UserPort& ui) { return core_.context(ui); }

    // The settings' folder, where the station's own database lives too.
    const std::filesystem::path& dataDirectory() const { return dataDirectory_; }
    bool isVirtual() const { return virtualBox_ != nullptr; }
    bool extendedMenus() const { return extendedMenus_; }
    sim::InProcessBox* virtualBox() { return virtualBox_.get(); }

    // What the port menu shows beside "COMn": the device it opens here.
    std::string portDevice(int port) const;
};

}  // namespace zembo::ui
