#pragma once

// zembo-cli against zembo-sim over a pseudo-terminal, with the box's state
// kept in a directory so a test can look at (and change) what the virtual
// box holds between runs.

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/testing/sim_process.h"
#include "tests/e2e/images.h"
#include "tests/support/read_file.h"
#include "tests/support/run_program.h"

namespace zembo::e2e {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using CliRun = zembo::testing::ProgramRun;

inline Bytes readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

using zembo::testing::readFile;

inline nlohmann::json readJson(const fs::path& path) {
    return nlohmann::json::parse(readFile(path));
}

class CliSim : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) {
            c = c == '/' ? '_' : c;
        }
        root = fs::temp_directory_path() /
               ("zembo-cli-sim-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(root);
        dataDir = root / "data";
        stateDir = root / "state";
        fs::create_directories(dataDir);
        fs::create_directories(stateDir);
    }
    void TearDown() override {
        if (sim) {
            stopSim();
        }
        fs::remove_all(root);
    }

    // Starts the box with `options`; its state lives in stateDir.
    void startSim(std::vector<std::string> options = {}) {
        options.insert(options.end(), {"--state", stateDir.string(), "--wire-count",
                                       (root / "wire.json").string()});
        sim = std::make_unique<sim::testing::SimProcess>(options);
        ASSERT_TRUE(sim->started()) << sim->error();
    }
    // Stops the box, which writes its state; the box must end cleanly.
    void stopSim() {
        EXPECT_EQ(sim->stop(SIGTERM), 0) << "the sim outlives its client";
        sim.reset();
    }

    // zembo-cli ARGS --port <the sim> --data-dir <dataDir>.
    CliRun cli(std::vector<std::string> args, const zembo::testing::ErrWatch& watch = {}) {
        args.insert(args.end(), {"--port", sim->devicePath(), "--data-dir", dataDir.string()});
        return zembo::testing::runProgram(ZEMBO_CLI_PATH, args, std::chrono::seconds(60), watch);
    }

    fs::path file(const std::string& name) const { return root / name; }
    Bytes targetFlash() const { return readBytes(stateDir / "target-flash.bin"); }
    nlohmann::json target() const { return readJson(stateDir / "target.json"); }

    fs::path root;
    fs::path dataDir;
    fs::path stateDir;
    std::unique_ptr<sim::testing::SimProcess> sim;
};

}  // namespace zembo::e2e
