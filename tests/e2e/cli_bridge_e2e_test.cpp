// zembo-cli dmx bridge against zembo-sim: packets a console sends on the
// loopback end up in the virtual box's DMX frame, and Ctrl-C switches the
// box's output off. Once with packets the test builds itself, once with OLA's
// olad as the console, a sender no one here wrote.

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>

#include "dmxnet/udp_socket.h"
#include "tests/dmxnet/packet_builders.h"
#include "tests/e2e/cli_sim.h"
#include "tests/support/find_tool.h"
#include "tests/support/wait_for.h"

namespace zembo::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A program started in the background, its output in a file, in a process
// group of its own so that it and its children can be stopped together.
class Background {
  public:
    Background(const std::vector<std::string>& argv, fs::path output) : output_(std::move(output)) {
        // There before the program starts, so that a wait can watch it.
        std::ofstream(output_).close();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            const int fd = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            std::vector<char*> args;
            for (const std::string& a : argv) {
                args.push_back(const_cast<char*>(a.c_str()));
            }
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
    }
    ~Background() { stop(SIGKILL, 0s); }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    std::string output() const { return readFile(output_); }
    // Waits up to `limit` for `text` in the output, `times` times; false when
    // it did not come.
    bool waitFor(const std::string& text, std::chrono::milliseconds limit, int times = 1) const {
        return zembo::testing::waitForFileText(output_, text, limit, times);
    }
    // The bridge's next status line, a second on at the most: by then the
    // levels of the packets it showed have left for the box.
    void waitForNextStatus() const {
        EXPECT_TRUE(waitFor("Source: ", 10s, occurrences("Source: ") + 1)) << output();
    }
    int occurrences(const std::string& text) const {
        const std::string out = output();
        int n = 0;
        for (std::size_t at = out.find(text); at != std::string::npos;
             at = out.find(text, at + 1)) {
            ++n;
        }
        return n;
    }
    // Signals the group and waits up to `limit` for the program's end (then
    // kills it); its exit code, 128 + a signal, or -1.
    int stop(int signal, std::chrono::milliseconds limit) {
        if (pid_ <= 0) {
            return -1;
        }
        ::kill(-pid_, signal);
        const auto end = Clock::now() + limit;
        std::optional<int> status = zembo::testing::waitForChildExit(pid_, limit);
        if (!status) {
            ::kill(-pid_, SIGKILL);
            status = zembo::testing::waitForChildExit(pid_, 10s);
        }
        // The rest of the group (olad behind runuser) goes too.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (!zembo::testing::waitForGroupExit(pid_, std::max(left, 0ms))) {
            ::kill(-pid_, SIGKILL);
            zembo::testing::waitForGroupExit(pid_, 10s);
        }
        pid_ = -1;
        return exitCodeOf(status);
    }
    // Signals the program alone, as Ctrl-C in its terminal would.
    int interrupt(std::chrono::milliseconds limit) {
        ::kill(pid_, SIGINT);
        const std::optional<int> status = zembo::testing::waitForChildExit(pid_, limit);
        if (!status) {
            return stop(SIGKILL, 0s);
        }
        pid_ = -1;
        return exitCodeOf(status);
    }

  private:
    static int exitCodeOf(std::optional<int> status) {
        if (!status) {
            return -1;
        }
        return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
    }

    fs::path output_;
    pid_t pid_ = -1;
};

// A UDP port on the loopback that nothing uses right now.
uint16_t freeUdpPort() {
    dmxnet::UdpSocket s;
    s.open(0x7F000001, 0);
    return s.localPort();
}

int run(const std::vector<std::string>& argv) {
    return zembo::testing::runProgram(argv[0], {argv.begin() + 1, argv.end()},
                                      std::chrono::seconds(10))
        .exitCode;
}

class CliBridge : public CliSim {
  protected:
    std::unique_ptr<Background> startBridge(std::vector<std::string> options) {
        std::vector<std::string> argv = {ZEMBO_CLI_PATH,    "dmx",        "bridge",
                                         "--lang",          "en",         "--port",
                                         sim->devicePath(), "--data-dir", dataDir.string()};
        argv.insert(argv.end(), options.begin(), options.end());
        return std::make_unique<Background>(argv, root / "bridge.txt");
    }
    Bytes dmxFrame() const { return readBytes(stateDir / "dmx-frame.bin"); }
    bool outputOn() const { return readJson(stateDir / "dmx.json").at("output_on").get<bool>(); }
};

Bytes frameOf(std::initializer_list<uint8_t> first) {
    Bytes f(512, 0);
    std::copy(first.begin(), first.end(), f.begin());
    return f;
}

TEST_F(CliBridge, MergesArtNetAndSacnIntoTheBoxFrameAndCtrlCSwitchesTheOutputOff) {
    startSim();
    const uint16_t artnetPort = freeUdpPort();
    const uint16_t sacnPort = freeUdpPort();
    auto bridge = startBridge(
        {"--artnet-port", std::to_string(artnetPort), "--sacn-port", std::to_string(sacnPort)});
    ASSERT_TRUE(bridge->waitFor("DMX input on", 10s)) << bridge->output();
    dmxnet::UdpSocket console;
    ASSERT_EQ(console.open(0x7F000001, 0), "");
    const auto source = dmxnet::testing::sacnSource(9, 100, "test console");
    // Equal priorities (Art-Net counts as 100): the higher level of each channel.
    for (uint8_t seq = 1; seq <= 3; ++seq) {
        console.sendTo(dmxnet::testing::artDmx(0, {1, 2, 3}), {0x7F000001, artnetPort});
        console.sendTo(dmxnet::testing::sacnData(source, 1, {0, 0, 30, 200}, seq),
                       {0x7F000001, sacnPort});
    }
    ASSERT_TRUE(bridge->waitFor(", priority 100)", 10s)) << bridge->output();
    bridge->waitForNextStatus();
    EXPECT_EQ(bridge->interrupt(10s), 0) << bridge->output();
    EXPECT_NE(bridge->output().find("DMX output off, DMX input ended"), std::string::npos)
        << bridge->output();
    stopSim();
    EXPECT_EQ(dmxFrame(), frameOf({1, 2, 30, 200}));
    EXPECT_FALSE(outputOn());
}

TEST_F(CliBridge, RefusesAUniverseSacnDoesNotHave) {
    startSim();
    const CliRun run = cli({"dmx", "bridge", "--sacn", "--universe", "0", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("sACN universes are 1..63999"), std::string::npos) << run.err;
}

// ---- OLA ----

// Every plugin of Debian's OLA 0.10 but Art-Net, switched off: nothing may
// leave the loopback, and E1.31 would bind to the machine's network.
const std::vector<std::string> kOlaPluginsOff = {
    "dummy",   "e131",    "espnet",           "ftdidmx", "gpio",     "karate",   "kinet",
    "milinst", "opendmx", "openpixelcontrol", "osc",     "pathport", "renard",   "sandnet",
    "shownet", "spi",     "stageprofi",       "uartdmx", "usbdmx",   "usbserial"};

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

TEST_F(CliBridge, OlaDrivesTheBoxFrameThroughArtNet) {
    const std::string olad = zembo::testing::findTool("olad");
    const std::string setDmx = zembo::testing::findTool("ola_set_dmx");
    const std::string patch = zembo::testing::findTool("ola_patch");
    if (olad.empty() || setDmx.empty() || patch.empty()) {
        GTEST_SKIP() << "OLA (olad, ola_set_dmx, ola_patch; Debian package ola) is not installed";
    }
    // OLA's Art-Net node binds 0.0.0.0:6454 and sends from 127.0.0.1; the
    // bridge takes another loopback address, so each hears what is its own.
    const fs::path config = root / "ola";
    fs::create_directories(config);
    for (const std::string& plugin : kOlaPluginsOff) {
        writeText(config / ("ola-" + plugin + ".conf"), "enabled = false\n");
    }
    writeText(config / "ola-artnet.conf",
              "enabled = true\nip = 127.0.0.1\nuse_loopback = true\nalways_broadcast = false\n"
              "use_limited_broadcast = false\noutput_ports = 1\nnet = 0\nsubnet = 0\n"
              "short_name = zembo test\nlong_name = zembo test console\n");
    std::vector<std::string> oladArgv = {olad, "-c", config.string(), "--no-http",
                                         "--no-register-with-dns-sd"};
    if (::geteuid() == 0) {
        // olad refuses root; its package makes a user for it.
        const passwd* user = ::getpwnam("olad");
        ASSERT_NE(user, nullptr) << "running as root, and there is no user olad for olad";
        for (const auto& e : fs::directory_iterator(config)) {
            ASSERT_EQ(::chown(e.path().c_str(), user->pw_uid, user->pw_gid), 0);
        }
        ASSERT_EQ(::chown(config.c_str(), user->pw_uid, user->pw_gid), 0);
        oladArgv.insert(oladArgv.begin(), {"runuser", "-u", "olad", "--"});
    }

    startSim();
    auto bridge = startBridge({"--artnet", "--listen", "127.0.0.2"});
    ASSERT_TRUE(bridge->waitFor("DMX input on", 10s)) << bridge->output();
    Background console(oladArgv, root / "olad.txt");
    // The Art-Net device is there once its output port can be patched.
    bool patched = false;
    for (const auto end = Clock::now() + 20s; !patched && Clock::now() < end;) {
        patched = run({patch, "--device", "1", "--port", "0", "--universe", "0"}) == 0;
        if (!patched) {
            // olad writes to its output as it brings its plugins up.
            zembo::testing::waitForFileChange(root / "olad.txt", 200ms);
        }
    }
    ASSERT_TRUE(patched) << console.output();
    for (const auto& e : fs::directory_iterator(config)) {
        const std::string name = e.path().filename().string();
        const bool known =
            name == "ola-artnet.conf" || name == "ola-server.conf" || name == "ola-universe.conf" ||
            name == "ola-port.conf" ||
            std::any_of(kOlaPluginsOff.begin(), kOlaPluginsOff.end(),
                        [&](const std::string& p) { return name == "ola-" + p + ".conf"; });
        ASSERT_TRUE(known) << "olad started a plugin this test does not switch off: " << name;
    }
    // OLA sends only to nodes it has heard of; the bridge makes itself known
    // every two seconds, so the levels go again until they have come.
    bool arrived = false;
    for (const auto end = Clock::now() + 20s; !arrived && Clock::now() < end;) {
        ASSERT_EQ(run({setDmx, "--universe", "0", "--dmx", "10,20,30,255"}), 0);
        arrived = bridge->waitFor("Source: 127.0.0.1:6454 (Art-Net", 500ms);
    }
    ASSERT_TRUE(arrived) << bridge->output() << console.output();
    bridge->waitForNextStatus();
    EXPECT_EQ(bridge->interrupt(10s), 0) << bridge->output();
    console.stop(SIGTERM, 10s);
    stopSim();
    EXPECT_EQ(dmxFrame(), frameOf({10, 20, 30, 255}));
    EXPECT_FALSE(outputOn());
}

}  // namespace
}  // namespace zembo::e2e
