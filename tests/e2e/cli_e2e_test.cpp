// `zembo-cli identify` as a user runs it against zembo-sim: two programs
// talking over a real pseudo-terminal.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "link/port_map.h"
#include "sim/testing/sim_process.h"

extern char** environ;

namespace zembo::e2e {
namespace {

namespace fs = std::filesystem;
using sim::testing::SimProcess;

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs zembo-cli with `args` and collects both outputs; a run that takes
// more than 20 s is killed and reported with exit code -1.
CliRun runCli(const std::vector<std::string>& args) {
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        return {};
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<std::string> all{ZEMBO_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, ZEMBO_CLI_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    CliRun run;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = rc == 0 ? 2 : 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (::poll(fds, 2, 100) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) {
                continue;
            }
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? run.out : run.err).append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    for (auto& f : fds) {
        if (f.fd >= 0) {
            ::close(f.fd);
        }
    }
    if (rc != 0) {
        return run;
    }
    if (open > 0) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = open == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class IdentifySim : public ::testing::Test {
  protected:
    void SetUp() override {
        dataDir = fs::temp_directory_path() /
                  ("zembo-e2e-cli-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dataDir);
        fs::create_directories(dataDir);
    }
    void TearDown() override { fs::remove_all(dataDir); }

    fs::path dataDir;
};

struct IdentifyCase {
    std::string name;
    std::vector<std::string> simOptions;
    int exitCode;
    std::string json;
};

void PrintTo(const IdentifyCase& c, std::ostream* os) {
    *os << c.name;
}

class IdentifySimCases : public IdentifySim, public ::testing::WithParamInterface<IdentifyCase> {};

TEST_P(IdentifySimCases, JsonAndExitCode) {
    const IdentifyCase& c = GetParam();
    SimProcess sim(c.simOptions);
    ASSERT_TRUE(sim.started()) << sim.error();
    const CliRun run =
        runCli({"identify", "--port", sim.devicePath(), "--data-dir", dataDir.string(), "--json"});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out, c.json + "\n");
    if (c.exitCode == 0) {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_EQ(run.err, "zembo-cli: no box answered on " + sim.devicePath() + "\n");
    }
    EXPECT_EQ(sim.stop(SIGTERM), 0) << "the sim outlives its client";
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, IdentifySimCases,
    ::testing::Values(
        IdentifyCase{"Defaults",
                     {},
                     0,
                     R"({"PROGRTYP":164,"PGVERS":30,"PGBLVERS":12,"FLASHCODE":38,"PGFILEANZ":16})"},
        IdentifyCase{"FourSlots",
                     {"--slots", "4"},
                     0,
                     R"({"PROGRTYP":164,"PGVERS":30,"PGBLVERS":12,"FLASHCODE":38,"PGFILEANZ":4})"},
        IdentifyCase{"StartInBootloader",
                     {"--start-in-bootloader"},
                     0,
                     R"({"PROGRTYP":165,"PGVERS":0,"PGBLVERS":0,"FLASHCODE":0,"PGFILEANZ":16})"},
        IdentifyCase{"OldProgrammer",
                     {"--old-programmer"},
                     1,
                     R"({"PROGRTYP":162,"PGVERS":0,"PGBLVERS":0,"FLASHCODE":0,"PGFILEANZ":16})"},
        IdentifyCase{"Silent",
                     {"--fault", "silent"},
                     1,
                     R"({"PROGRTYP":-1,"PGVERS":0,"PGBLVERS":0,"FLASHCODE":0,"PGFILEANZ":16})"}),
    [](const auto& info) { return info.param.name; });

// The settings' port name reaches the sim through the map file in the data
// directory.
TEST_F(IdentifySim, PortNameThroughTheMapFile) {
    SimProcess sim({"--flash", "8", "--firmware-version", "27"});
    ASSERT_TRUE(sim.started()) << sim.error();
    std::ofstream(dataDir / PortMap::PORT_MAP_FILE_NAME) << "COM7=" << sim.devicePath() << "\n";
    const CliRun run = runCli({"identify", "--port", "COM7", "--data-dir", dataDir.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "PROGRTYP   164\n"
              "PGVERS     27\n"
              "PGBLVERS   12\n"
              "FLASHCODE  40\n"
              "PGFILEANZ  16\n");
}

}  // namespace
}  // namespace zembo::e2e
