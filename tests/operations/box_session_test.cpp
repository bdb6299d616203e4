// The shared wiring's handling of the settings it shares with the window
// program.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "core/record_files.h"
#include "operations/box_session.h"

namespace zembo::ops {
namespace {

namespace fs = std::filesystem;

class BoxSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("zembo-box-session-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    int32_t savedPort() {
        BoxSession again(dir, dir);
        EXPECT_EQ(again.loadSettings(), "");
        return again.settings().port;
    }

    fs::path dir;
};

// Without a settings file a read-only run starts from the same values as
// the window program's first start (language, processor, file type, fuses),
// and leaves no file behind.
TEST_F(BoxSessionTest, ReadOnlyUseLeavesNoSettingsFileBehind) {
    BoxSession session(dir, dir);
    EXPECT_EQ(session.loadSettingsIfPresent(), "");
    EXPECT_FALSE(fs::exists(dir / kSettingsFileName));
    const Settings& settings = session.settings();
    const Job& job = session.job();
    struct Value {
        const char* name;
        int32_t actual;
        int32_t expected;
    };
    const Value values[] = {
        {"AKTPORT", settings.port, 1},
        {"BAUD", settings.baud, 115200},
        {"LANGUAGE", languageNumber(settings.language), 1},
        {"PROZTYP", job.processor, 5},
        {"FILEFORMAT", job.fileType, 2},
        {"FUSELOW", job.fuseLow, 239},
        {"FUSEHIGH", job.fuseHigh, 217},
        {"FUSEEXT", job.fuseExtended, 255},
        {"QXTCRMPRTNR", settings.partnerNumber, 2},
        {"AKTVLSERNR", settings.firstSerialNumber, 1000},
    };
    for (const Value& v : values) {
        EXPECT_EQ(v.actual, v.expected) << v.name;
    }
    EXPECT_EQ(job.fileName, "");
    EXPECT_EQ(job.filePath, (dir / "").string());
}

// A port chosen for one run is not written over the one the window program
// keeps; everything else the run changed is.
TEST_F(BoxSessionTest, PortForThisRunIsNotSaved) {
    {
        BoxSession session(dir, dir);
        ASSERT_EQ(session.loadSettings(), "");
        session.settings().port = 3;
        ASSERT_EQ(session.saveSettings(), "");
    }
    BoxSession session(dir, dir);
    ASSERT_EQ(session.loadSettingsIfPresent(), "");
    ASSERT_EQ(session.settings().port, 3);
    session.usePortForThisRun(7);
    session.usePortForThisRun(9);
    EXPECT_EQ(session.settings().port, 9);
    session.job().processor = 34;
    ASSERT_EQ(session.saveSettings(), "");
    EXPECT_EQ(session.settings().port, 9) << "the run goes on with its port";
    EXPECT_EQ(savedPort(), 3);
    BoxSession again(dir, dir);
    ASSERT_EQ(again.loadSettings(), "");
    EXPECT_EQ(again.job().processor, 34);
}

}  // namespace
}  // namespace zembo::ops
