// zembo-cli update: the box's firmware renewed through its bootloader,
// against zembo-sim.

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/cli_sim.h"

namespace zembo::e2e {
namespace {

using ::testing::HasSubstr;

// Box firmware: an application whose version marker says `version`.
std::string firmwareFile(uint8_t version) {
    Bytes image = makeImage(6000, version);
    const Bytes marker = {0xA5, 0xAA, 0x55, version};
    std::copy(marker.begin(), marker.end(), image.begin() + 0x400);
    return intelHex(image);
}

TEST_F(CliSim, UpdateRenewsTheBoxFirmware) {
    startSim();
    const fs::path good = file("ZEMBO2_V31.hex");
    std::ofstream(good) << firmwareFile(31);
    CliRun run = cli({"update", good.string(), "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    run = cli({"identify", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("\"PROGRTYP\":164,\"PGVERS\":31"));
    stopSim();
    EXPECT_EQ(readJson(stateDir / "box.json")["firmware_version"], 31);
    EXPECT_EQ(readJson(stateDir / "box.json")["in_bootloader"], false);
}

TEST_F(CliSim, UpdateRefusesAFileOfTheWrongName) {
    startSim();
    const fs::path wrong = file("firmware_V31.hex");
    std::ofstream(wrong) << firmwareFile(31);
    CliRun run = cli({"update", wrong.string(), "--lang", "en"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(run.err.empty());
    stopSim();
    EXPECT_EQ(readJson(stateDir / "box.json")["firmware_version"], 30) << "firmware unchanged";
}

}  // namespace
}  // namespace zembo::e2e
