// zembo-sim itself: a real pseudo-terminal, opened with termios.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "sim/testing/sim_pty_fixture.h"
#include "wire_support.h"

namespace zembo::sim::test {
namespace {

namespace fs = std::filesystem;
using zembo::sim::testing::SimProcess;
using zembo::sim::testing::TtyPort;

Bytes receive(SerialPort& port, int n, int timeoutMs = 1000) {
    Bytes out;
    for (int i = 0; i < n; ++i) {
        const int32_t v = port.receiveByte(timeoutMs);
        if (v < 0) {
            break;
        }
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

// The identification handshake on the wire: 164 to 193, four parameters to 194.
Bytes identify(SerialPort& port) {
    port.purge();
    port.sendBytes(identifyAttempt());
    Bytes got = receive(port, 1);
    port.sendByte(194);
    const Bytes params = receive(port, 4);
    got.insert(got.end(), params.begin(), params.end());
    return got;
}

// The handshake's attempts, at most four: fillers, the resync pattern,
// fillers and 193 in a row, then what comes back until 164 or a quiet
// 30 ms. The box answers what an earlier command left behind before it
// answers 193, so the answers are read rather than purged. Returns 164, or
// the last byte that came.
int32_t initProgrammer(SerialPort& port) {
    int32_t answer = -1;
    for (int attempt = 0; attempt < 4 && answer != 164; ++attempt) {
        port.purge();
        port.sendBytes(identifyAttempt());
        for (int32_t b = port.receiveByte(30); b >= 0 && answer != 164; b = port.receiveByte(30)) {
            answer = b;
        }
    }
    return answer;
}

fs::path tempPath(const std::string& what) {
    return fs::temp_directory_path() /
           ("zembo-sim-" + std::to_string(::getpid()) + "-" + what + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

class ZemboSim : public zembo::sim::testing::SimPtyTest {};

TEST_F(ZemboSim, IdentifiesOverThePseudoTerminal) {
    startSim();
    connectPort();
    EXPECT_EQ(identify(port), (Bytes{164, 30, 12, 38, 16}));
}

TEST_F(ZemboSim, ClientMayCloseAndReopenTheDevice) {
    startSim();
    for (int i = 0; i < 3; ++i) {
        connectPort();
        EXPECT_EQ(identify(port), (Bytes{164, 30, 12, 38, 16})) << "round " << i;
        port.close();
    }
    // A command cut off by the close swallows the first attempts of the next
    // session; the handshake's repeated attempts get through all the same.
    connectPort();
    port.sendBytes(Bytes{231, 1, 2, 3});
    port.close();
    connectPort();
    EXPECT_EQ(initProgrammer(port), 164);
}

TEST_F(ZemboSim, OptionsShapeTheBox) {
    startSim(
        {"--slots", "4", "--flash", "8", "--firmware-version", "27", "--bootloader-version", "9"});
    connectPort();
    EXPECT_EQ(identify(port), (Bytes{164, 27, 9, 40, 4}));
}

TEST_F(ZemboSim, BootloaderAndOlderProgrammer) {
    startSim({"--start-in-bootloader"});
    connectPort();
    port.sendBytes(identifyAttempt());
    EXPECT_EQ(port.receiveByte(100), -1);
    port.sendByte(241);
    EXPECT_EQ(port.receiveByte(1000), 10);

    SimProcess old({"--old-programmer"});
    ASSERT_TRUE(old.started()) << old.error();
    TtyPort other;
    ASSERT_TRUE(other.connect(old.devicePath()));
    other.sendBytes(identifyAttempt());
    EXPECT_EQ(other.receiveByte(1000), 162);
}

TEST_F(ZemboSim, SilentFaultAnswersNothing) {
    startSim({"--fault", "silent"});
    connectPort();
    port.sendBytes(identifyAttempt());
    EXPECT_EQ(port.receiveByte(200), -1);
}

TEST_F(ZemboSim, LinkNamesTheDeviceUntilTheProgramEnds) {
    const fs::path link = tempPath("link");
    fs::remove(link);
    startSim({"--link", link.string()});
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link).string(), devicePath());
    ASSERT_TRUE(port.connect(link.string()));
    EXPECT_EQ(identify(port), (Bytes{164, 30, 12, 38, 16}));
    port.close();
    EXPECT_EQ(sim->stop(SIGINT), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(ZemboSim, StateIsWrittenAtExitAndReadAtStart) {
    const fs::path dir = tempPath("state");
    fs::remove_all(dir);
    startSim({"--state", dir.string()});
    connectPort();
    // The identification's purge comes right behind the slot count, which
    // must reach the box all the same.
    port.sendBytes(Bytes{229, 4});
    EXPECT_EQ(identify(port), (Bytes{164, 30, 12, 38, 4}));
    port.close();
    EXPECT_EQ(sim->stop(SIGTERM), 0);
    for (const char* name : {"target-flash.bin", "target.json", "dataflash.bin", "box.json"}) {
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    }
    startSim({"--state", dir.string(), "--slots", "16"});
    connectPort();
    EXPECT_EQ(identify(port), (Bytes{164, 30, 12, 38, 4})) << "the state overrides --slots";
    port.close();
    sim->stop(SIGTERM);
    fs::remove_all(dir);
}

// On a paced line the last bytes the host wrote are still on their way when
// the box is stopped right behind them; they count and act all the same.
TEST_F(ZemboSim, PacedLineKeepsWhatTheHostSentLastWhenStopped) {
    const fs::path dir = tempPath("paced");
    fs::remove_all(dir);
    fs::create_directories(dir);
    startSim({"--baud", "115200", "--state", dir.string(), "--wire-count",
              (dir / "wire.json").string()});
    connectPort();
    // 100 fillers keep the line busy for 8.7 ms ahead of the slot count.
    const Bytes sent = cat({repeat(192, 100), Bytes{229, 4}});
    port.sendBytes(sent);
    port.close();
    EXPECT_EQ(sim->stop(SIGTERM), 0);
    std::ifstream wire(dir / "wire.json");
    std::string counts((std::istreambuf_iterator<char>(wire)), std::istreambuf_iterator<char>());
    EXPECT_EQ(counts, "{\"from_host\":" + std::to_string(sent.size()) + ",\"to_host\":0}\n");
    std::ifstream box(dir / "box.json");
    std::string state;
    for (char c; box.get(c);) {
        if (c != ' ' && c != '\n') {
            state += c;
        }
    }
    EXPECT_NE(state.find("\"slots\":4"), std::string::npos) << state;
    fs::remove_all(dir);
}

TEST(ZemboSimOptions, BadOptionsAndBadStateAreRefusedBeforeServing) {
    const fs::path dir = tempPath("badstate");
    fs::create_directories(dir);
    std::ofstream(dir / "box.json") << "{\"flash_mbyte\": 3}";
    const std::vector<std::vector<std::string>> cases = {
        {"--flash", "3"},         {"--slots", "8"},          {"--processor", "240"},
        {"--fault", "bogus:1"},   {"--fault", "drop-reply"}, {"--baud", "-1"},
        {"--state", dir.string()}};
    for (const auto& options : cases) {
        SimProcess sim(options);
        EXPECT_FALSE(sim.started()) << options[0] << " " << options[1];
        EXPECT_NE(sim.stop(SIGTERM), 0);
    }
    fs::remove_all(dir);
}

// The operator the box plays with --swap-targets: the unit's files are there
// as soon as it has left, the line is quiet for the gap, and a unit still on
// the connector when the box is stopped is kept too.
TEST_F(ZemboSim, SwappedUnitsAreWrittenAsTheyLeave) {
    const fs::path dir = tempPath("units");
    fs::remove_all(dir);
    startSim({"--swap-targets", "--swap-gap", "300", "--state", dir.string(), "--fault",
              "unit-silent:2"});
    connectPort();
    auto programmingMode = [this] {
        port.sendByte(208);
        return port.receiveByte(1000);
    };
    ASSERT_EQ(programmingMode(), 83);
    port.sendByte(210);
    EXPECT_EQ(port.receiveByte(1000), 13);
    port.sendBytes(cat({setAddress(0x7FF0), {245, 1, 2, 3, 4, 5, 6, 7, 8}}));
    EXPECT_EQ(port.receiveByte(1000), 36);
    port.sendByte(216);
    EXPECT_EQ(port.receiveByte(1000), 13);
    port.sendByte(209);
    // The box takes the bytes in order: once 208 is answered, 209 has been
    // acted on and the unit is away.
    EXPECT_EQ(programmingMode(), 255);
    ASSERT_TRUE(fs::exists(dir / "unit-1.json"));
    std::ifstream flash(dir / "unit-1-flash.bin", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(flash)),
                            std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 32768u);
    EXPECT_EQ(bytes.substr(0x7FF0, 8), std::string("\1\2\3\4\5\6\7\10"));

    // The next unit comes after the gap, in the box's own (wall-clock) time:
    // asked again until it answers, a few seconds at the most. The line
    // stays quiet in between.
    int32_t answer = programmingMode();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (answer != 83 && std::chrono::steady_clock::now() < giveUp) {
        EXPECT_EQ(port.receiveByte(20), -1) << "nothing answers while the unit is away";
        answer = programmingMode();
    }
    ASSERT_EQ(answer, 83) << "the next unit has arrived";
    port.sendByte(210);
    EXPECT_EQ(port.receiveByte(1000), 13);
    EXPECT_EQ(programmingMode(), 255) << "unit 2 is spoiled and silent after its erase";
    port.close();
    EXPECT_EQ(sim->stop(SIGTERM), 0);
    std::ifstream record(dir / "unit-2.json");
    std::string text;
    for (char c; record.get(c);) {
        if (c != ' ' && c != '\n') {
            text += c;
        }
    }
    EXPECT_EQ(text,
              "{\"erase_count\":1,\"fuse_ext\":255,\"fuse_high\":217,\"fuse_low\":98,"
              "\"lock\":255,\"processor\":34,\"released\":false,\"spoiled\":true,\"unit\":2}");
    EXPECT_FALSE(fs::exists(dir / "unit-3.json"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zembo::sim::test
