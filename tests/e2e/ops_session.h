#pragma once

// The box commands as the programs run them, on the programs' own wiring
// (ops::BoxSession over a data directory), against the virtual box in the
// same process on virtual time.

#include <gtest/gtest.h>

#include <filesystem>

#include "operations/box_session.h"
#include "sim/box_config.h"
#include "sim/in_process_port.h"
#include "tests/e2e/session.h"
#include "tests/support/recording_user_port.h"
#include "tests/support/temp_dir.h"

namespace zembo::e2e {

class OpsSession {
  public:
    explicit OpsSession(const sim::BoxConfig& config = {})
        : box(config, sim::TimeKind::Virtual),
          clock(*box.manualClock()),
          dataDir(tempDir_.path()),
          session(dataDir, dataDir) {
        session.loadSettings();
        session.job().processor = config.processor;
        session.connect(borrowSerialPort(box.port), nullptr, &clock);
    }
    OpsSession(const OpsSession&) = delete;
    OpsSession& operator=(const OpsSession&) = delete;

    ops::OpContext context() { return session.context(ui); }
    Settings& settings() { return session.settings(); }
    Job& job() { return session.job(); }
    BoxIdentity& identity() { return session.identity(); }
    KeySlotList& slots() { return session.slots(); }
    // Lets the box work off everything sent so far.
    void settle() { box.model.runUntil(box.clock->now()); }

  private:
    zembo::testing::TempDir tempDir_;

  public:
    sim::InProcessBox box;
    VirtualLinkClock clock;
    std::filesystem::path dataDir;
    ops::BoxSession session;
    zembo::testing::RecordingUserPort ui;
};

}  // namespace zembo::e2e
