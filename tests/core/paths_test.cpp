// Where the settings live: beside a program of a build tree or of a folder
// of its own, in the user's configuration folder for an installed one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/paths.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace zembo {
namespace {

namespace fs = std::filesystem;
using zembo::testing::ScopedEnv;
using zembo::testing::TempDir;

class SettingsDirectory : public ::testing::Test {
  protected:
    // A program folder, as a build tree or an unpacked copy has it.
    fs::path programFolder(const std::string& prefix) {
        const fs::path bin = dir.path() / prefix / "bin";
        fs::create_directories(bin);
        return bin;
    }
    // The same with the folder an installation adds beside it.
    fs::path installedProgramFolder(const std::string& prefix) {
        const fs::path bin = programFolder(prefix);
        fs::create_directories(installedModuleDirectory(bin));
        return bin;
    }

    TempDir dir;
    ScopedEnv config{"XDG_CONFIG_HOME", dir.file("config").c_str()};
};

TEST_F(SettingsDirectory, ABuildTreeKeepsThemBesideItsPrograms) {
    const fs::path bin = programFolder("build");
    EXPECT_FALSE(isInstalledProgram(bin));
    EXPECT_EQ(settingsDirectory(bin), bin);
    EXPECT_FALSE(fs::exists(dir.path() / "config"));
}

// The folder of an installation can be written by the superuser, and by a
// user who installed into a prefix of their own: neither is a reason to put
// settings next to the programs.
TEST_F(SettingsDirectory, AnInstalledProgramKeepsThemInTheUsersConfigurationFolder) {
    const fs::path bin = installedProgramFolder("usr");
    ASSERT_EQ(::access(bin.c_str(), W_OK), 0);
    EXPECT_TRUE(isInstalledProgram(bin));
    EXPECT_EQ(settingsDirectory(bin), dir.path() / "config" / "zembo");
    EXPECT_TRUE(fs::is_directory(dir.path() / "config" / "zembo"));

    // Without XDG_CONFIG_HOME: ~/.config.
    ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", dir.file("home").c_str());
    EXPECT_EQ(settingsDirectory(bin), dir.path() / "home" / ".config" / "zembo");
}

TEST_F(SettingsDirectory, AFolderThatCannotBeWrittenSendsThemToTheConfigurationFolder) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into every folder";
    }
    const fs::path bin = programFolder("readonly");
    fs::permissions(bin, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(settingsDirectory(bin), dir.path() / "config" / "zembo");
    fs::permissions(bin, fs::perms::owner_all);
}

}  // namespace
}  // namespace zembo
