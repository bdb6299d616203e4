// The program's whole stack against zembo-sim on a real pseudo-terminal:
// protocol, link, QtSerialPort and the port map on one side, the virtual
// box as its own process on the other.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>

#include "link/port_map.h"
#include "link/qt_serial_port.h"
#include "sim/testing/sim_pty_fixture.h"
#include "tests/e2e/session.h"

namespace zembo::e2e {
namespace {

namespace fs = std::filesystem;

// A directory of its own for each test, removed afterwards.
fs::path testDir(const std::string& what) {
    const fs::path dir = fs::temp_directory_path() /
                         ("zembo-e2e-" + std::to_string(::getpid()) + "-" + what + "-" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

Bytes readBinary(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The program's link on QtSerialPort; port names go through `resolve`.
class ProgramSide {
  public:
    explicit ProgramSide(QtSerialPort::Resolver resolve)
        : link_(
              [this, resolve] {
                  auto port = std::make_unique<QtSerialPort>(resolve);
                  serial = port.get();
                  return port;
              },
              usb_, log_) {
        settings.baud = 115200;
        job.processor = kATmega328;
        link_.create();
    }
    ~ProgramSide() { link_.destroy(); }

    void open(int32_t port) {
        settings.port = port;
        link_.open(settings.port, settings.baud);
    }
    void close() { link_.close(); }

    // Identification, programming mode, erase, the image page by page and
    // the fuses, as a programming run does it.
    void program(const Bytes& image) {
        ASSERT_TRUE(proto.TESTPROGRAMMERREADY(identity));
        ASSERT_TRUE(proto.INITPROGMODE(identity));
        proto.ERASEAVR();
        ASSERT_TRUE(programPages(proto, image, 0, pageBytesOf(job.processor)));
        proto.PROGFUSEBITS(job.processor, 0xFD, 0xDA, 0xE2);
    }
    std::vector<int32_t> readImage(std::size_t size) {
        EXPECT_TRUE(proto.INITPROGMODE(identity));
        return readBack(proto, 0, static_cast<uint32_t>(size - 1));
    }

    Settings settings;
    Job job;
    BoxIdentity identity;
    KeySlotList slots;
    // The port the link made, once it has made one.
    QtSerialPort* serial = nullptr;

  private:
    NoD2xx usb_;
    zembo::testing::CollectingLog log_;
    Link link_;

  public:
    // After the link it works on.
    BoxProtocol proto{link_, log_};
};

class SimOverPty : public sim::testing::SimPtyTest {
  protected:
    void TearDown() override {
        if (!dir.empty()) {
            fs::remove_all(dir);
        }
    }
    fs::path dir;
};

// "COM3" reaches the sim's pseudo-terminal through the port-map file.
TEST_F(SimOverPty, ProgramAndReadBackThroughThePortMap) {
    startSim();
    dir = testDir("map");
    std::ofstream(dir / PortMap::kPortMapFileName)
        << "# the virtual box\nCOM3=" << devicePath() << "\n";
    const PortMap map(dir / PortMap::kPortMapFileName);

    ProgramSide program([&map](const std::string& name) { return map.deviceFor(name); });
    program.open(3);
    ASSERT_NE(program.serial, nullptr);
    EXPECT_TRUE(program.serial->isOpen()) << program.serial->lastError();
    EXPECT_EQ(program.serial->device(), devicePath());

    ASSERT_TRUE(program.proto.TESTPROGRAMMERREADY(program.identity));
    EXPECT_EQ(program.identity.firmwareType, 164);
    EXPECT_EQ(program.identity.firmwareVersion, 30);
    EXPECT_EQ(program.identity.slotCount, 16);

    const Bytes image = makeImage(300, 21);
    program.program(image);
    EXPECT_EQ(program.readImage(image.size()), asValues(image));
    EXPECT_EQ(program.proto.READSIGNATURE(), 0x14951E);
    program.close();
}

// What the program wrote through the pseudo-terminal is in the state
// directory once the sim has stopped, and is there again when it restarts.
TEST_F(SimOverPty, StateDirectoryRoundTrip) {
    dir = testDir("state");
    const fs::path state = dir / "box";
    const Bytes image = makeImage(700, 22);
    auto direct = [this](const std::string&) { return devicePath(); };

    startSim({"--state", state.string()});
    {
        ProgramSide program(direct);
        program.open(1);
        program.program(image);
        program.close();
    }
    EXPECT_EQ(sim->stop(SIGTERM), 0);

    const Bytes flash = readBinary(state / "target-flash.bin");
    ASSERT_EQ(flash.size(), static_cast<std::size_t>(flashBytesOf(kATmega328)));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_TRUE(std::all_of(flash.begin() + static_cast<std::ptrdiff_t>(image.size()), flash.end(),
                            [](uint8_t b) { return b == 0xFF; }));
    auto readJson = [&state] {
        std::ifstream in(state / "target.json");
        return nlohmann::json::parse(in, nullptr, false);
    };
    const nlohmann::json target = readJson();
    ASSERT_TRUE(target.is_object());
    EXPECT_EQ(target, (nlohmann::json{{"processor", kATmega328},
                                      {"fuse_low", 0xE2},
                                      {"fuse_high", 0xDA},
                                      {"fuse_ext", 0xFD},
                                      {"lock", 0xFF},
                                      {"erase_count", 1}}));

    // Restarted from the directory: the target still holds the image; the
    // lock set now is saved at the next stop.
    startSim({"--state", state.string()});
    {
        ProgramSide program(direct);
        program.open(1);
        EXPECT_EQ(program.readImage(image.size()), asValues(image));
        program.proto.PROGAVRLOCK(program.job.processor, 252);
        program.close();
    }
    EXPECT_EQ(sim->stop(SIGTERM), 0);
    const nlohmann::json locked = readJson();
    EXPECT_EQ(locked.value("lock", -1), 252);
    EXPECT_EQ(locked.value("erase_count", -1), 1);
    EXPECT_EQ(readBinary(state / "target-flash.bin"), flash);
}

}  // namespace
}  // namespace zembo::e2e
