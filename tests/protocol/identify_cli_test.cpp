// `zembo-cli identify` as a user runs it, against a scripted box on a
// pseudo-terminal.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "link/port_map.h"
#include "tests/link/pty_pair.h"

extern char** environ;

namespace zembo::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::StartsWith;

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs zembo-cli with `args`; a run that takes longer than 20 s is killed.
CliRun runCli(const std::vector<std::string>& args, const std::string& program = ZEMBO_CLI_PATH) {
    int outPipe[2];
    int errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    CliRun run;
    if (rc != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (::poll(fds, 2, 100) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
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
    }
    if (open > 0) {
        ::kill(pid, SIGKILL);
        for (auto& f : fds) {
            if (f.fd >= 0) {
                ::close(f.fd);
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class IdentifyCli : public ::testing::Test {
  protected:
    void SetUp() override {
        dataDir = fs::temp_directory_path() /
                  ("zembo_identify_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dataDir);
        fs::create_directories(dataDir);
    }
    void TearDown() override { fs::remove_all(dataDir); }

    PtyPair pty;
    fs::path dataDir;
};

TEST_F(IdentifyCli, JsonOfABoxOnADevicePath) {
    PtyPeer peer(pty, programmerAnswer);
    const CliRun run =
        runCli({"identify", "--port", pty.slavePath(), "--data-dir", dataDir.string(), "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "{\"PROGRTYP\":164,\"PGVERS\":30,\"PGBLVERS\":5,\"FLASHCODE\":38,\"PGFILEANZ\":4}\n");
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(fs::exists(dataDir / "DefaultW.dat")) << "identify writes no settings";
}

TEST_F(IdentifyCli, PortNumberThroughTheMapFile) {
    std::ofstream(dataDir / PortMap::PORT_MAP_FILE_NAME) << "COM3=" << pty.slavePath() << "\n";
    PtyPeer peer(pty, programmerAnswer);
    const CliRun run = runCli({"identify", "--port", "COM3", "--data-dir", dataDir.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "PROGRTYP   164\n"
              "PGVERS     30\n"
              "PGBLVERS   5\n"
              "FLASHCODE  38\n"
              "PGFILEANZ  4\n");
}

TEST_F(IdentifyCli, BoxInItsBootloaderCounts) {
    PtyPeer peer(pty, [](uint8_t b) {
        return b == 241 ? std::vector<uint8_t>{10} : std::vector<uint8_t>{};
    });
    const CliRun run =
        runCli({"identify", "--port", pty.slavePath(), "--data-dir", dataDir.string(), "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "{\"PROGRTYP\":165,\"PGVERS\":0,\"PGBLVERS\":0,\"FLASHCODE\":0,\"PGFILEANZ\":16}\n");
}

TEST_F(IdentifyCli, OldProgrammerIsNoBox) {
    PtyPeer peer(pty, [](uint8_t b) {
        return b == 193 ? std::vector<uint8_t>{162} : std::vector<uint8_t>{};
    });
    const CliRun run =
        runCli({"identify", "--port", pty.slavePath(), "--data-dir", dataDir.string(), "--json"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("\"PROGRTYP\":162"), std::string::npos) << run.out;
}

TEST_F(IdentifyCli, SilentLineFailsWithOne) {
    const auto start = std::chrono::steady_clock::now();
    const CliRun run =
        runCli({"identify", "--port", pty.slavePath(), "--data-dir", dataDir.string()});
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "zembo-cli: no box answered on " + pty.slavePath() + "\n");
    EXPECT_LT(took, 5000);
}

TEST_F(IdentifyCli, MissingDeviceFailsWithOne) {
    const CliRun run =
        runCli({"identify", "--port", "/dev/zembo-no-such-device", "--data-dir", dataDir.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot open /dev/zembo-no-such-device"), std::string::npos) << run.err;
}

// The serial port comes from a module that the program looks for in its own
// directory; an installation is the program and the module in one folder.
TEST_F(IdentifyCli, SerialPortModuleIsTakenFromBesideTheProgram) {
    const fs::path module = ZEMBO_SERIAL_MODULE_PATH;
    const fs::path installed = dataDir / "installed";
    fs::create_directories(installed);
    fs::copy_file(ZEMBO_CLI_PATH, installed / "zembo-cli");
    const std::string program = (installed / "zembo-cli").string();

    const CliRun without =
        runCli({"identify", "--port", pty.slavePath(), "--data-dir", dataDir.string()}, program);
    EXPECT_EQ(without.exitCode, 1);
    EXPECT_EQ(without.out, "");
    EXPECT_THAT(without.err,
                StartsWith("zembo-cli: the serial port needs " + module.filename().string() +
                           " in " + installed.string() + " or in the library path: "));
    EXPECT_THAT(without.err, EndsWith("\n"));

    fs::copy_file(module, installed / module.filename());
    PtyPeer peer(pty, programmerAnswer);
    const CliRun with = runCli(
        {"identify", "--port", pty.slavePath(), "--data-dir", dataDir.string(), "--json"}, program);
    EXPECT_EQ(with.exitCode, 0) << with.err;
    EXPECT_EQ(with.out,
              "{\"PROGRTYP\":164,\"PGVERS\":30,\"PGBLVERS\":5,\"FLASHCODE\":38,\"PGFILEANZ\":4}\n");
}

TEST_F(IdentifyCli, UsageErrorsGiveTwo) {
    EXPECT_EQ(runCli({"identify", "--port", "COM11", "--data-dir", dataDir.string()}).exitCode, 2);
    EXPECT_EQ(runCli({"identify", "--data-dir", (dataDir / "none").string()}).exitCode, 2);
    EXPECT_EQ(runCli({"identify", "--bogus"}).exitCode, 2);
}

}  // namespace
}  // namespace zembo::testing
