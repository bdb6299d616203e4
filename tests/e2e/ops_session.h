#pragma once

// The box commands as the programs run them, on the programs' own wiring
// (ops::BoxSession over a data directory), against the virtual box in the
// same process on virtual time.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "operations/box_session.h"
#include "sim/box_config.h"
#include "sim/in_process_port.h"
#include "tests/e2e/session.h"
#include "tests/support/recording_user_port.h"

namespace zembo::e2e {

class OpsSession {
  public:
    explicit OpsSession(const sim::BoxConfig& config = {})
        : box(config, sim::TimeKind::Virtual),
          clock(*box.manualClock()),
          dataDir(makeDataDir()),
          session(dataDir, dataDir) {
        session.loadSettings();
        session.state().PROZTYP = config.processor;
        session.connect(borrowSerialPort(box.port), nullptr, &clock);
    }
    ~OpsSession() { std::filesystem::remove_all(dataDir); }
    OpsSession(const OpsSession&) = delete;
    OpsSession& operator=(const OpsSession&) = delete;

    ops::OpContext context() { return session.context(ui); }
    State& state() { return session.state(); }
    // Lets the box work off everything sent so far.
    void settle() { box.model.runUntil(box.clock->now()); }

    sim::InProcessBox box;
    VirtualLinkClock clock;
    std::filesystem::path dataDir;
    ops::BoxSession session;
    zembo::testing::RecordingUserPort ui;

  private:
    static std::filesystem::path makeDataDir() {
        static int counter = 0;
        const auto dir =
            std::filesystem::temp_directory_path() /
            ("zembo-ops-session-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        return dir;
    }
};

}  // namespace zembo::e2e
