// --version of the three programs, and the window program's --help and
// --version where there is no display to open a window on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "version/version.h"

namespace zembo::test {
namespace {

using zembo::testing::runProgram;

struct VersionCase {
    std::string program;
    std::string path;
};

std::vector<VersionCase> programs() {
    std::vector<VersionCase> cases = {{"zembo-cli", ZEMBO_CLI_PATH}, {"zembo-sim", ZEMBO_SIM_PATH}};
#ifdef ZEMBO_GUI_PATH
    cases.push_back({"zembo", ZEMBO_GUI_PATH});
#endif
    return cases;
}

// No display of any kind: the window program must answer without opening
// one (the toolkit would abort).
std::vector<std::string> withoutDisplay(const std::string& path, const std::string& arg) {
    return {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", path, arg};
}

TEST(Version, EveryProgramNamesItsVersionAndCheckout) {
    const std::string describe = GIT_DESCRIPTION;
    const std::string tail =
        std::string(" ") + PROJECT_VERSION + (describe.empty() ? "" : " (" + describe + ")") + "\n";
    for (const VersionCase& c : programs()) {
        SCOPED_TRACE(c.program);
        const auto run = runProgram("/usr/bin/env", withoutDisplay(c.path, "--version"));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.program + tail);
        EXPECT_EQ(run.err, "");
    }
}

#ifdef ZEMBO_GUI_PATH
TEST(Version, WindowProgramHelpNeedsNoDisplay) {
    for (const std::string arg : {"--help", "-h"}) {
        SCOPED_TRACE(arg);
        const auto run = runProgram("/usr/bin/env", withoutDisplay(ZEMBO_GUI_PATH, arg));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out.rfind("Usage: zembo ", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("--version"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

// A fault in the window program's own options is told with the usage, also
// where no display could show a window.
TEST(Version, WindowProgramArgumentFaultsNeedNoDisplay) {
    const struct {
        std::string arg;
        std::string fault;
    } cases[] = {
        {"--bogus", "zembo: unknown argument --bogus\n"},
        {"--data-dir", "zembo: --data-dir needs a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        const auto run = runProgram("/usr/bin/env", withoutDisplay(ZEMBO_GUI_PATH, c.arg));
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_EQ(run.err.rfind(c.fault + "Usage: zembo ", 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
}
#endif

}  // namespace
}  // namespace zembo::test
