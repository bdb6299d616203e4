// The file that maps the port numbers to devices.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "link/port_map.h"

namespace zembo {
namespace {

namespace fs = std::filesystem;

// Each test gets its own directory named after gtest's random seed and the test name, so tests
// never share a map file.
class PortMapFile : public ::testing::Test {
  protected:
    void SetUp() override {
        dir =
            fs::temp_directory_path() /
            ("zembo_port_map_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run with the same seed and name.
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = dir / PortMap::kPortMapFileName;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Binary mode keeps "\r\n" line ends exactly as written, so the parser sees them.
    void write(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    std::string read() const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir;
    fs::path file;
};

// The default constructor argument writes the defaults when the file is missing.
TEST_F(PortMapFile, FirstUseWritesTheDefaults) {
    const PortMap map(file);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(read(), PortMap::defaultFileText());
    EXPECT_EQ(map.deviceFor("COM1"), "/dev/ttyUSB0");
    EXPECT_EQ(map.deviceFor("COM10"), "/dev/ttyS3");
    // Read back, the written file gives the same table.
    const PortMap again(file);
    // Ports run from 1 to kPortCount inclusive.
    for (int port = 1; port <= PortMap::kPortCount; ++port) {
        EXPECT_EQ(again.device(port), PortMap::defaultDevice(port));
    }
}

// With Missing::Leave the defaults apply but nothing is written; a file written later is still
// read.
TEST_F(PortMapFile, ARunThatChangesNothingLeavesAMissingFileMissing) {
    const PortMap map(file, PortMap::Missing::Leave);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(map.deviceFor("COM1"), "/dev/ttyUSB0");
    write("COM1=/dev/zembo\n");
    EXPECT_EQ(PortMap(file, PortMap::Missing::Leave).deviceFor("COM1"), "/dev/zembo");
}

// Spaces around '=', CRLF ends and lower-case names are accepted; COM04 is not read as COM4, which
// keeps its default.
TEST_F(PortMapFile, UserLinesWinAndOddLinesAreIgnored) {
    write(
        "# mine\r\n"
        "COM1 = /dev/pts/7\r\n"
        "com3=/dev/zembo\n"
        "\n"
        "COM11=/dev/nothing\n"
        "COM0=/dev/nothing\n"
        "COM2=\n"
        "junk line\n"
        "COM04=/dev/nothing\n");
    const PortMap map(file);
    EXPECT_EQ(map.deviceFor("COM1"), "/dev/pts/7");
    EXPECT_EQ(map.deviceFor("COM3"), "/dev/zembo");
    EXPECT_EQ(map.deviceFor("COM2"), "/dev/ttyUSB1") << "an empty device keeps the default";
    EXPECT_EQ(map.deviceFor("COM4"), "/dev/ttyUSB3");
    // The file's first line is still the user's, byte for byte.
    EXPECT_EQ(read().substr(0, 8), "# mine\r\n") << "an existing file is never rewritten";
}

// The parent directory does not exist, so the file cannot be written; construction still completes
// with the default table.
TEST_F(PortMapFile, UnwritableDirectoryStillGivesDefaults) {
    const PortMap map(dir / "missing-dir" / PortMap::kPortMapFileName);
    EXPECT_EQ(map.deviceFor("COM5"), "/dev/ttyACM0");
}

// Names that are not COM1 to COM10 come back unchanged; lookups ignore the case of "COM".
TEST(PortMap, NamesThatAreNotPortsPassThrough) {
    PortMap map;
    EXPECT_EQ(map.deviceFor("/dev/pts/3"), "/dev/pts/3");
    EXPECT_EQ(map.deviceFor("ttyUSB0"), "ttyUSB0");
    EXPECT_EQ(map.deviceFor("COM"), "COM");
    EXPECT_EQ(map.deviceFor("COM11"), "COM11");
    map.setDevice(2, "/dev/pts/9");
    EXPECT_EQ(map.deviceFor("com2"), "/dev/pts/9");
}

// A port number is a whole string: any case of "COM", then 1 to 10 with no leading zero.
TEST(PortMap, PortNumbers) {
    EXPECT_EQ(PortMap::portNumber("COM1"), 1);
    EXPECT_EQ(PortMap::portNumber("Com10"), 10);
    EXPECT_EQ(PortMap::portNumber("COM0"), std::nullopt);
    EXPECT_EQ(PortMap::portNumber("COM01"), std::nullopt);
    EXPECT_EQ(PortMap::portNumber("COM11"), std::nullopt);
    EXPECT_EQ(PortMap::portNumber("COMX"), std::nullopt);
    EXPECT_EQ(PortMap::portNumber("/dev/COM1"), std::nullopt);
}

}  // namespace
}  // namespace zembo
