// The programming run on the programs' own wiring, in process: a file that
// no longer loads when the run reloads it ends the run before the target is
// touched.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "formats/rw_files.h"
#include "operations/programming.h"
#include "tests/e2e/ops_session.h"

namespace zembo::e2e {
namespace {

using Kind = zembo::testing::RecordingUserPort::Event::Kind;

TEST(OpsProgramming, FileThatFailsToReloadEndsTheRunBeforeTheErase) {
    OpsSession s;
    Job& job = s.job();
    const Settings& settings = s.settings();
    const auto path = s.dataDir / "gone.bin";
    const Bytes image = makeImage(3000, 17);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    job.fileName = path.string();
    job.fileType = kBinary;
    ASSERT_EQ(loadImageFile(job, settings.language, job.fileName, job.fileType), "");
    std::filesystem::remove(path);

    ops::OpContext ctx = s.context();
    ops::ProgramResult result = ops::ProgramResult::Success;
    ASSERT_TRUE(ops::programmingFrame(ctx, job, s.identity(), [&] {
        result = ops::programTarget(ctx, job, s.identity(), s.settings());
    }));
    EXPECT_EQ(result, ops::ProgramResult::ReloadError);
    s.settle();
    EXPECT_EQ(s.box.model.target().eraseCount, 0u) << "nothing erased";
    EXPECT_EQ(s.ui.lastStatus, loadImageFile(job, settings.language, path.string(), kBinary));
    EXPECT_EQ(s.ui.lastLook, ops::StatusLook::RedBackground);
}

// A context made once speaks the language the settings have when it speaks:
// a language chosen in the window reaches the commands of a context made
// before, without a new one.
TEST(OpsContext, SpeaksTheLanguageTheSettingsHaveNow) {
    OpsSession s;
    ops::OpContext ctx = s.context();
    s.settings().language = Language::English;
    EXPECT_FALSE(ops::processorKnown(ctx, 35));
    s.settings().language = Language::German;
    EXPECT_FALSE(ops::processorKnown(ctx, 35));
    EXPECT_EQ(s.ui.boxes(),
              (std::vector<std::string>{"Processor-type 35 unknown --> nothing done !!!",
                                        "Prozessor-Typ 35 unbekannt --> nichts ausgefuehrt !!!"}));
}

}  // namespace
}  // namespace zembo::e2e
