#pragma once

// A GoogleTest fixture that runs zembo-sim on a pseudo-terminal for the
// length of a test:
//
//   class MyTest : public zembo::sim::testing::SimPtyTest {};
//   TEST_F(MyTest, Identifies) {
//       startSim({"--slots", "4"});
//       port.connect(devicePath());  ...  // or hand devicePath() to the program
//   }
//
// Link zembo_sim_testing and GTest.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/testing/sim_process.h"
#include "sim/testing/tty_port.h"

namespace zembo::sim::testing {

class SimPtyTest : public ::testing::Test {
  protected:
    void startSim(const std::vector<std::string>& options = {}) {
        sim = std::make_unique<SimProcess>(options);
        ASSERT_TRUE(sim->started()) << sim->error();
    }
    const std::string& devicePath() const { return sim->devicePath(); }
    // Opens `port` on the device, raw at 115200 baud, input discarded.
    void connectPort() {
        ASSERT_TRUE(port.connect(devicePath())) << devicePath();
        port.configure(115200);
        port.purge();
    }

    std::unique_ptr<SimProcess> sim;
    TtyPort port;
};

}  // namespace zembo::sim::testing
