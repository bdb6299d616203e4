// `zembo-cli boxes` and `--port usb:SERIAL` as a user runs them. Which boxes
// a machine has is its own business (the link tests cover the choice with
// scripted devices); what is checked here is what holds on any machine: the
// forms of the output, the exit codes, and that asking for a box that is not
// there never reaches another one.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "link/link.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace zembo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using zembo::testing::ProgramRun;

ProgramRun runCli(const std::vector<std::string>& args) {
    return zembo::testing::runProgram(ZEMBO_CLI_PATH, args);
}

bool isBoxDescription(const std::string& text) {
    const auto& known = Link::kUsbDescriptions;
    return std::find(known.begin(), known.end(), text) != known.end();
}

TEST(BoxesCommand, ListsInBothFormsOrSaysWhyNot) {
    const ProgramRun json = runCli({"boxes", "--json"});
    const ProgramRun text = runCli({"boxes"});
    ASSERT_TRUE(json.exitCode == 0 || json.exitCode == 1) << json.err;
    EXPECT_EQ(text.exitCode, json.exitCode);
    if (json.exitCode == 1) {
        EXPECT_EQ(json.out, "");
        EXPECT_THAT(json.err, StartsWith("zembo-cli: "));
        return;
    }
    const auto rows = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_TRUE(rows.is_array()) << json.out;
    int defaults = 0;
    for (const auto& row : rows) {
        const std::string serial = row.at("serial").get<std::string>();
        EXPECT_EQ(row.at("port"), serial.empty() ? "usb" : "usb:" + serial);
        EXPECT_TRUE(isBoxDescription(row.at("description").get<std::string>())) << row;
        defaults += row.at("default").get<bool>() ? 1 : 0;
    }
    EXPECT_EQ(defaults, rows.empty() ? 0 : 1) << "exactly one is taken without --port";
    if (rows.empty()) {
        EXPECT_EQ(text.out, "");
        EXPECT_THAT(text.err, HasSubstr("zembo-cli: no box on USB\n"));
    } else {
        EXPECT_EQ(static_cast<std::size_t>(std::count(text.out.begin(), text.out.end(), '\n')),
                  rows.size());
        EXPECT_THAT(text.out, HasSubstr(rows[0].at("port").get<std::string>()));
    }
}

TEST(BoxesCommand, PortBySerialNumber) {
    zembo::testing::TempDir dir;
    struct Case {
        const char* port;
        int exitCode;
        const char* err;
    };
    const Case cases[] = {
        {"usb:ZEMBO-TEST-NO-SUCH-SERIAL", 1,
         "zembo-cli: no USB device with serial number ZEMBO-TEST-NO-SUCH-SERIAL found\n"},
        {"usb:", 2, "zembo-cli: no serial number after \"usb:\" (zembo-cli boxes lists them)\n"},
    };
    for (const auto& c : cases) {
        const ProgramRun run =
            runCli({"identify", "--port", c.port, "--data-dir", dir.path().string()});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.port;
        EXPECT_EQ(run.err, c.err) << c.port;
        EXPECT_EQ(run.out, "") << c.port;
    }
}

}  // namespace
}  // namespace zembo::test
