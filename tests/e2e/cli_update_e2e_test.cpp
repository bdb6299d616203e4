// zembo-cli update: the box's firmware renewed through its bootloader,
// against zembo-sim.

#include <gtest/gtest.h>

#include <string>
#include <utility>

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
    EXPECT_THAT(run.err, HasSubstr("\nZEMBO reports firmware version 31\n"));
    run = cli({"identify", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("\"PROGRTYP\":164,\"PGVERS\":31"));
    stopSim();
    EXPECT_EQ(readJson(stateDir / "box.json")["firmware_version"], 31);
    EXPECT_EQ(readJson(stateDir / "box.json")["in_bootloader"], false);
}

// A file the update would refuse is refused before the box is restarted:
// one message, and not a byte on the line.
TEST_F(CliSim, UpdateRefusesABadFileBeforeTouchingTheBox) {
    startSim();
    const fs::path wrong = file("firmware_V31.hex");
    std::ofstream(wrong) << firmwareFile(31);
    const fs::path broken = file("ZEMBO2_V31.hex");
    std::ofstream(broken) << ":0300300002337A1F\r\n";
    struct Case {
        const char* name;
        fs::path file;
        std::string err;
    };
    const Case cases[] = {
        {"wrong name", wrong, "Only ZEMBO2 or ZEMBO3 - file allowed !!!\n"},
        {"not loadable", broken, "Error in checksum  -->  Line : 1\n"},
        {"missing", file("ZEMBO3_V9.hex"),
         "Error :  File not found  : " + file("ZEMBO3_V9.hex").string() + "\n"},
    };
    for (const Case& c : cases) {
        const CliRun run = cli({"update", c.file.string(), "--lang", "en"});
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
    }
    stopSim();
    EXPECT_EQ(readFile(root / "wire.json"), "{\"from_host\":0,\"to_host\":0}\n");
    EXPECT_EQ(readJson(stateDir / "box.json")["firmware_version"], 30) << "firmware unchanged";
}

// An AVR program renamed to a firmware name goes through the bootloader,
// but the box does not come back as the version the name promises.
TEST_F(CliSim, UpdateComparesTheVersionTheBoxReports) {
    startSim();
    const fs::path renamed = file("ZEMBO2_V31.hex");
    std::ofstream(renamed) << intelHex(makeImage(3000, 5));
    const CliRun run = cli({"update", renamed.string(), "--lang", "en"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("\nZEMBO reports firmware version 30\n"
                                   "The file carries firmware version 31, but ZEMBO reports 30\n"));
}

}  // namespace
}  // namespace zembo::e2e

namespace zembo::e2e {
namespace {

// Fixture firmware of device type 7 into the three fixtures on the line.
TEST_F(CliSim, DmxProgramReachesEveryFixture) {
    startSim({"--fixtures", "3", "--fixture-type", "7"});
    Bytes image = makeImage(3000, 12);
    putSignatureBlock(image, 0x200, 7, 34, 4, "FIXTURE");
    const fs::path imageFile = file("fixture.bin");
    writeBytes(imageFile, image);
    const CliRun run = cli({"dmx", "program", imageFile.string(), "--type", "bin", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Nothing comes back over DMX; the last line says what was sent.
    EXPECT_THAT(run.err, ::testing::EndsWith("\nSent to fixtures of device type 7: version 4; "
                                             "fixtures that already run version 4 skip it "
                                             "(--same-version programs them too)\n"));
    stopSim();
    for (int k = 1; k <= 3; ++k) {
        const Bytes flash = readBytes(stateDir / ("fixture-" + std::to_string(k) + "-flash.bin"));
        ASSERT_GE(flash.size(), image.size()) << "fixture " << k;
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin())) << "fixture " << k;
    }
}

// An image without a signature block names no device type: no fixture
// would take it, so nothing is sent at all.
TEST_F(CliSim, DmxProgramRefusesAnImageWithoutDeviceType) {
    startSim({"--fixtures", "1", "--fixture-type", "7"});
    const fs::path imageFile = file("plain.bin");
    writeBytes(imageFile, makeImage(3000, 12));
    for (const auto& [lang, text] :
         {std::pair<std::string, std::string>{"en",
                                              "The image has no signature block with a device "
                                              "type: no fixture would be addressed --> nothing "
                                              "sent\n"},
          {"de",
           "Das Image hat keinen Signaturblock mit Geraetetyp: kein Geraet wuerde angesprochen "
           "--> nichts gesendet\n"}}) {
        const CliRun run =
            cli({"dmx", "program", imageFile.string(), "--type", "bin", "--lang", lang});
        EXPECT_EQ(run.exitCode, 1) << lang;
        EXPECT_EQ(run.err, text) << lang;
    }
    stopSim();
    EXPECT_EQ(readFile(root / "wire.json"), "{\"from_host\":0,\"to_host\":0}\n");
}

}  // namespace
}  // namespace zembo::e2e
