// zembo-cli builds only the command group that its first argument names.
// Every command the full help lists must still be found by its name, with
// its own options.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace zembo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsSupersetOf;

struct Output {
    int code = -1;
    std::string text;
};

// Standard output and error together.
Output runCli(const std::string& args) {
    const std::string command = std::string("'") + ZEMBO_CLI_PATH + "' " + args + " 2>&1";
    Output out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        out.text += buffer;
    }
    const int status = ::pclose(pipe);
    out.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// The first word of each line under "Subcommands:".
std::vector<std::string> subcommandsListed(const std::string& help) {
    std::vector<std::string> names;
    std::istringstream lines(help.substr(std::min(help.find("Subcommands:"), help.size())));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && line.starts_with("  ")) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        names.push_back(name);
    }
    return names;
}

TEST(CommandTree, EveryListedCommandIsFoundByItsName) {
    const Output help = runCli("--help");
    ASSERT_EQ(help.code, 0) << help.text;
    const std::vector<std::string> names = subcommandsListed(help.text);
    // One command of each group, so that a lost group shows.
    ASSERT_THAT(names, IsSupersetOf({"info", "identify", "program", "slots", "dmx", "patch"}));
    for (const std::string& name : names) {
        const Output own = runCli(name + " --help");
        EXPECT_EQ(own.code, 0) << name << ":\n" << own.text;
        EXPECT_THAT(own.text, HasSubstr("Usage: ")) << name;
        EXPECT_THAT(own.text, HasSubstr(" " + name + " [OPTIONS]")) << name;
    }
}

// The commands that do their work without subcommands of their own, as
// "slots list", from the full help down.
std::vector<std::string> leafCommands(const std::string& path = "") {
    const Output help = runCli(path + (path.empty() ? "" : " ") + "--help");
    const std::vector<std::string> names = subcommandsListed(help.text);
    if (names.empty()) {
        return {path};
    }
    std::vector<std::string> leaves;
    for (const std::string& name : names) {
        for (std::string& leaf : leafCommands(path.empty() ? name : path + " " + name)) {
            leaves.push_back(std::move(leaf));
        }
    }
    return leaves;
}

// A script can pass --lang to any command; --yes only to the commands that
// ask the window program's question; and every help ends with one blank
// line, a table at its foot included.
TEST(CommandTree, LangEverywhereYesWhereACommandAsks) {
    const std::vector<std::string> asking = {"erase", "slots erase-all", "slots count"};
    const std::vector<std::string> leaves = leafCommands();
    ASSERT_THAT(leaves, IsSupersetOf(asking));
    for (const std::string& leaf : leaves) {
        const Output help = runCli(leaf + " --help");
        EXPECT_THAT(help.text, HasSubstr("--lang")) << leaf;
        const bool asks = std::find(asking.begin(), asking.end(), leaf) != asking.end();
        EXPECT_EQ(help.text.find("--yes") != std::string::npos, asks) << leaf;
        EXPECT_TRUE(help.text.ends_with("\n\n")) << leaf;
        EXPECT_FALSE(help.text.ends_with("\n\n\n")) << leaf;
    }
}

}  // namespace
}  // namespace zembo::test
