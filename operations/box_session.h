#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/box_identity.h"
#include "core/job.h"
#include "core/key_slot_list.h"
#include "core/record_files.h"
#include "core/settings.h"
#include "link/d2xx.h"
#include "link/link.h"
#include "operations/context.h"
#include "protocol/box_protocol.h"

namespace zembo::ops {

// The one place where a program builds what every box command works with:
// the settings, the job, the box's identity and slot list, the record files of a data directory,
// the link and the protocol on top of it. The window program, zembo-cli and the tests each bring
// only how the bytes reach the box (a serial port factory, the FTDI library, a clock) and the
// person in front of it (a UserPort).
//
//     BoxSession session(dataDir, programDir);
//     session.loadSettings();                    // as at program start
//     session.connect(serialFactory, std::make_unique<FtdiD2xx>());
//     OpContext ctx = session.context(ui);      // hand to a command
//     ...
//     session.saveSettings();                    // as when the window closes
class BoxSession {
  public:
    // `dataDirectory` holds the settings, history, log and association
    // files; `programDirectory` is where the file dialogs start.
    BoxSession(std::filesystem::path dataDirectory, std::filesystem::path programDirectory);
    ~BoxSession();
    BoxSession(const BoxSession&) = delete;
    BoxSession& operator=(const BoxSession&) = delete;

    // Reads the settings the way the window program does at start-up:
    // defaults, then the file, which is written with the defaults when it
    // cannot be read. Empty on success, else the message naming the file.
    std::string loadSettings();
    // Reads the settings only when the file exists; otherwise the settings
    // keeps the start-up defaults and no file is left behind. For commands
    // that change nothing the window program would keep.
    std::string loadSettingsIfPresent();
    // Writes the settings as the window program does when it closes. A port
    // chosen for this run only (usePortForThisRun) is not written.
    std::string saveSettings();

    // Talks to the box through port number `port` (what open gets) for
    // this run, without changing the port the settings keep.
    void usePortForThisRun(int32_t port);

    // Builds the link and the protocol and creates the serial-port object
    // (create). `usb` decides whether the box's FTDI chip is looked for
    // (NoD2xx: never); `clock` defaults to the system's and must outlive the
    // session. Call once.
    void connect(SerialPortFactory serial, std::unique_ptr<D2xx> usb, LinkClock* clock = nullptr);
    bool connected() const { return box_ != nullptr; }

    Settings& settings() { return settings_; }
    const Settings& settings() const { return settings_; }
    Job& job() { return job_; }
    const Job& job() const { return job_; }
    BoxIdentity& identity() { return identity_; }
    const BoxIdentity& identity() const { return identity_; }
    KeySlotList& slots() { return slots_; }
    const KeySlotList& slots() const { return slots_; }
    RecordFiles& files() { return files_; }
    // Only after connect().
    Link& link() { return *link_; }
    BoxProtocol& box() { return *box_; }

    // What a command gets. Only after connect().
    OpContext context(UserPort& ui);

  private:
    Settings settings_;
    Job job_;
    BoxIdentity identity_;
    KeySlotList slots_;
    RecordFiles files_;
    std::optional<int32_t> settingsPort_;
    std::unique_ptr<D2xx> usb_;
    std::unique_ptr<Link> link_;
    std::unique_ptr<BoxProtocol> box_;
};

}  // namespace zembo::ops
