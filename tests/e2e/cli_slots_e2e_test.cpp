// zembo-cli's key-slot commands and the connection check against zembo-sim.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/processors.h"
#include "tests/e2e/cli_sim.h"

namespace zembo::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Splits on '\n' without keeping it; a last line that has no newline is still returned.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// Which slots the list shows as taken, as "1" for taken and "." for empty.
std::string takenSlots(const std::string& listOutput) {
    // One character for each output line, so the list must print one line per slot: slot n is
    // character n - 1.
    std::string taken;
    for (const std::string& line : lines(listOutput)) {
        taken += line.find("--> Empty") == std::string::npos ? '1' : '.';
    }
    return taken;
}

// The image carries a signature block at 0x200, and it is stored in slot 3 of the box's 16.
TEST_F(CliSim, StoreListEraseAndRecount) {
    const fs::path imageFile = file("image.bin");
    Bytes image = makeImage(5000, 9);
    putSignatureBlock(image, 0x200, 7, kATmega328, 3, "CLI SLOT TEST");
    writeBytes(imageFile, image);
    startSim();

    CliRun run = cli({"slots", "store", "3", imageFile.string(), "--type", "bin", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    run = cli({"slots", "list", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(takenSlots(run.out), "..1.............") << run.out;
    // Line index 2 is slot 3, the one that is taken.
    EXPECT_THAT(lines(run.out)[2], StartsWith("P.: 3 --> "));

    run = cli({"slots", "erase-all", "--lang", "en"});
    // Without --yes the question is refused with exit 1, and the list afterwards shows slot 3
    // still taken.
    EXPECT_EQ(run.exitCode, 1) << "a question without --yes is refused";
    EXPECT_THAT(run.err, HasSubstr("--yes"));
    run = cli({"slots", "list", "--lang", "en"});
    EXPECT_EQ(takenSlots(run.out), "..1.............") << "nothing erased";

    run = cli({"slots", "erase-all", "--yes", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    run = cli({"slots", "list", "--lang", "en"});
    EXPECT_EQ(takenSlots(run.out), "................");

    // Setting the count to 4 is read back both from identify and from the list's count.
    run = cli({"slots", "count", "4", "--yes", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    run = cli({"identify", "--json"});
    EXPECT_THAT(run.out, HasSubstr("\"PGFILEANZ\":4"));

    run = cli({"slots", "store", "2", imageFile.string(), "--type", "bin", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    run = cli({"slots", "list", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json list = nlohmann::json::parse(run.out);
    EXPECT_EQ(list["count"], 4);
    ASSERT_EQ(list["slots"].size(), 4u);
    // slots[1] is slot 2, the one just stored; an empty slot's caption holds "Frei", as slot 1's
    // does.
    EXPECT_EQ(list["slots"][1]["slot"], 2);
    EXPECT_EQ(list["slots"][1]["caption"].get<std::string>().find("Frei"), std::string::npos);
    EXPECT_NE(list["slots"][0]["caption"].get<std::string>().find("Frei"), std::string::npos);

    run = cli({"check", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    stopSim();
    // The count of 4 lasts: the box's state file holds it after the stop.
    EXPECT_EQ(readJson(stateDir / "box.json")["slots"], 4);
}

}  // namespace
}  // namespace zembo::e2e
