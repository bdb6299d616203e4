// Programming fixtures over DMX on the programs' own wiring, in process:
// the fixtures of the image's device type take it, one of another type
// stays untouched, and a version they already run is refused unless asked.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "formats/rw_files.h"
#include "operations/dmx_programming.h"
#include "tests/e2e/images.h"
#include "tests/e2e/ops_session.h"

namespace zembo::e2e {
namespace {

sim::BoxConfig threeFixtures() {
    sim::BoxConfig config;
    config.fixtures = 3;
    config.fixtureType = 7;
    return config;
}

// Makes `image` the current job from a binary file.
void loadJob(OpsSession& s, const Bytes& image, const std::string& name) {
    const auto path = s.dataDir / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    Job& job = s.job();
    const Settings& settings = s.settings();
    job.fileName = path.string();
    job.fileType = kBinary;
    ASSERT_EQ(loadImageFile(job, settings.language, job.fileName, job.fileType), "");
}

ops::DmxRunResult programOverDmx(OpsSession& s, bool sameVersion) {
    ops::OpContext ctx = s.context();
    ops::DmxRunResult result = ops::DmxRunResult::NotReady;
    EXPECT_TRUE(ops::dmxProgrammingFrame(ctx, s.job(), s.identity(), [&] {
        result = ops::programOverDmx(ctx, s.job(), s.identity(), s.settings(), sameVersion);
    }));
    s.settle();
    return result;
}

bool holds(const std::vector<uint8_t>& flash, const Bytes& image) {
    return flash.size() >= image.size() && std::equal(image.begin(), image.end(), flash.begin());
}

TEST(OpsDmx, FixturesOfTheTypeTakeTheImageOthersStayUntouched) {
    OpsSession s(threeFixtures());
    s.box.model.fixtures().emplace_back(8, kATmega328);
    const std::vector<uint8_t> otherBefore = s.box.model.fixtures()[3].flash();

    Bytes first = makeImage(4000, 21);
    putSignatureBlock(first, 0x200, 7, kATmega328, 5, "DMX FIRST");
    loadJob(s, first, "first.bin");
    ASSERT_EQ(programOverDmx(s, false), ops::DmxRunResult::Finished);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(holds(s.box.model.fixtures()[static_cast<std::size_t>(k)].flash(), first))
            << "fixture " << k + 1;
    }
    EXPECT_EQ(s.box.model.fixtures()[3].flash(), otherBefore) << "the fixture of another type";

    // The same version again, with other bytes: refused by the fixtures
    // unless the run asks for the same version too.
    Bytes second = makeImage(4000, 22);
    putSignatureBlock(second, 0x200, 7, kATmega328, 5, "DMX SECOND");
    loadJob(s, second, "second.bin");
    programOverDmx(s, false);
    EXPECT_TRUE(holds(s.box.model.fixtures()[0].flash(), first)) << "same version refused";
    ASSERT_EQ(programOverDmx(s, true), ops::DmxRunResult::Finished);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(holds(s.box.model.fixtures()[static_cast<std::size_t>(k)].flash(), second))
            << "fixture " << k + 1;
    }
    EXPECT_EQ(s.box.model.fixtures()[3].flash(), otherBefore);
}

}  // namespace
}  // namespace zembo::e2e
