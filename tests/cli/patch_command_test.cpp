// zembo-cli patch, run as the separate program it is.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "formats/rw_files.h"
#include "tests/patcher/sample_app.h"
#include "tests/support/file_job.h"
#include "tests/support/read_file.h"

namespace zembo::test {
namespace {

namespace fs = std::filesystem;

using zembo::testing::readFile;

// Exit code and captured streams of one zembo-cli run, -1 when it did not exit normally.
struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Fixture with a private temporary folder. It runs zembo-cli patch as a separate program and
// builds sample files with saveSample.
class PatchCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "zembo-patch-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Arguments are quoted for the shell; none of ours holds a quote.
    CliRun cli(const std::vector<std::string>& args) {
        const fs::path out = dir / "stdout";
        const fs::path err = dir / "stderr";
        std::string cmd = std::string("'") + ZEMBO_CLI_PATH + "'";
        for (const std::string& a : args) {
            cmd += " '" + a + "'";
        }
        cmd += " >'" + out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(cmd.c_str());
        CliRun r;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = readFile(out);
        r.err = readFile(err);
        return r;
    }

    // The vector is taken by value, so "patch" can be put in front without changing the caller's
    // list.
    CliRun run(std::vector<std::string> args) {
        args.insert(args.begin(), "patch");
        return cli(args);
    }

    // Writes sampleAppBytes to name in the given file type. By default it is Intel HEX, the form
    // patch writes back.
    std::string sample(const std::string& name, int32_t type = kIntelHex) {
        const std::string p = (dir / name).string();
        EXPECT_EQ(saveSample(sampleAppBytes(), p, type), "");
        return p;
    }

    // Always writes expected.hex, overwriting any earlier reference, and returns its text so that
    // a patched file can be compared byte for byte.
    std::string intelHexOf(const std::vector<int>& bytes) {
        const std::string p = (dir / "expected.hex").string();
        EXPECT_EQ(saveSample(bytes, p, kIntelHex), "");
        return readFile(p);
    }

    fs::path dir;
};

TEST_F(PatchCommand, WritesTheFieldsAndInfoShowsTheNewBlock) {
    // A binary file comes back as Intel HEX under its own name.
    const std::string file = sample("app.bin", kBinary);
    const CliRun r = run({file,           "--type", "bin",           "--dynamic",
                          "--cpu",        "244",    "--device-type", "42",
                          "--version",    "2.7",    "--baud-code",   "3",
                          "--page-len",   "16",     "--page-time",   "30",
                          "--erase-time", "5",      "--title",       "Neu"});
    // On success patch prints nothing on either stream.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(file), intelHexOf(samplePatchedBytes()));

    const CliRun info = cli({"info", file, "--json"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const nlohmann::json j = nlohmann::json::parse(info.out);
    // No --lang, so the type name is the German default.
    EXPECT_EQ(j["type"], "Intel Standard Format");
    EXPECT_EQ(j["ADRSIGNATUR"], kSampleMagic + 4);
    EXPECT_EQ(j["APPCPUNR"], 244);
    // APPVERSMIN 7 is the part after the dot in --version 2.7. The title "Neu" is padded to 20
    // characters.
    EXPECT_EQ(j["APPVERSMIN"], 7);
    EXPECT_EQ(j["APPBAUDRATE"], 3);
    EXPECT_EQ(j["APPERASETI"], 5);
    EXPECT_EQ(j["FILEINFO"], "Neu                 ");
}

// Numbers are taken as every command takes them (decimal, 0x) and as the
// window's fields take them ($): the three give the same image.
TEST_F(PatchCommand, NumbersInDecimalOxAndDollarGiveTheSameImage) {
    // Each row gives the same seven values, 244, 42, 2.7, 3, 16, 30 and 5, in one notation. In a
    // version, each side of the dot is written in that notation separately.
    const std::vector<std::vector<std::string>> notations = {
        {"244", "42", "2.7", "3", "16", "30", "5"},
        {"0xF4", "0x2A", "0x2.0x07", "0x3", "0x10", "0x1E", "0x05"},
        {"$F4", "$2a", "$2.$7", "$3", "$10", "$1E", "$5"},
    };
    for (const auto& n : notations) {
        SCOPED_TRACE(n[0]);
        const std::string file = sample("app.hex");
        const CliRun r = run({file, "--dynamic", "--cpu", n[0], "--device-type", n[1], "--version",
                              n[2], "--baud-code", n[3], "--page-len", n[4], "--page-time", n[5],
                              "--erase-time", n[6], "--title", "Neu"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(readFile(file), intelHexOf(samplePatchedBytes()));
    }
    const std::string dollar = sample("dollar.hex");
    const std::string ox = sample("ox.hex");
    ASSERT_EQ(run({dollar, "--fuses", "$E4,$D9,$FF"}).exitCode, 0);
    // The 0X prefix with capital X and plain decimal 255 must give the same fuses as $E4,$D9,$FF.
    const CliRun r = run({ox, "--fuses", "0xE4,0XD9,255"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(ox), readFile(dollar));
}

// --lang en reaches the patcher's own messages.
TEST_F(PatchCommand, MessagesInEnglish) {
    const std::string file = sample("app.hex");
    const std::string old = (dir / "old.hex").string();
    // A signature block that the patcher reports as old and asks to be changed to $A55507.
    ASSERT_EQ(saveSample({1, 2, 3, 0xA5, 0x55, 0x06, 1, 25, 1, 2, 3, 'A', 0}, old, kIntelHex), "");
    const std::string tight = (dir / "tight.hex").string();
    ASSERT_EQ(saveSample(sampleTightAppBytes(), tight, kIntelHex), "");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{file, "--fuses", "$E4,x,$FF"}, "Error in fuse H !!!\n"},
        {{old}, "Old signature --> please change to $A55507\n"},
        {{tight, "--title", "TestApp V3.1"},
         "Title too long !!!  Room for at most 10 characters\n"},
    };
    for (const auto& c : cases) {
        // The last argument names the case in a failure report.
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args = c.args;
        // --lang en goes after the case's arguments, so the language option is also accepted at
        // the end.
        args.insert(args.end(), {"--lang", "en"});
        const CliRun r = run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(PatchCommand, WithoutOptionsTheLoadedFieldsAreWrittenBack) {
    const std::string file = sample("app.hex");
    const CliRun r = run({file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The title field holds the stored title padded to 20 characters.
    std::vector<int> expected = sampleAppBytes();
    // Everything after kSampleMagic + 8 is replaced: the stored title "Lampe" padded to 20
    // characters, then three zero bytes.
    expected.resize(kSampleMagic + 8);
    for (char c : std::string("Lampe               ")) {
        expected.push_back(c);
    }
    expected.insert(expected.end(), {0, 0, 0});
    EXPECT_EQ(readFile(file), intelHexOf(expected));
}

TEST_F(PatchCommand, TitleKeepsToItsRoomBeforeCode) {
    // The title, one $00, then code.
    const std::string file = (dir / "tight.hex").string();
    ASSERT_EQ(saveSample(sampleTightAppBytes(), file, kIntelHex), "");
    const std::string loaded = readFile(file);
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
        // Files that end in a refusal must still equal the bytes as loaded.
        std::string after;  // the file afterwards
    } cases[] = {
        // Saved as loaded: the same bytes.
        {{file}, 0, "", loaded},
        {{file, "--title", "TestApp V3"}, 0, "", loaded},
        // The block grows by 4 into the title's room.
        {{file, "--dynamic"}, 1, "Titel zu lang !!!  Platz für höchstens 6 Zeichen\n", loaded},
        {{file, "--title", "TestApp V3.1"},
         1,
         "Titel zu lang !!!  Platz für höchstens 10 Zeichen\n",
         loaded},
        {{file, "--dynamic", "--title", "Neu"}, 0, "", intelHexOf(sampleTightDynamicBytes())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        // The tight file is saved again before each case, so one case's write cannot carry over to
        // the next.
        ASSERT_EQ(saveSample(sampleTightAppBytes(), file, kIntelHex), "");
        const CliRun r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(readFile(file), c.after);
    }
}

TEST_F(PatchCommand, RefusalsLeaveTheFileAlone) {
    const std::string file = sample("app.hex");
    const std::string before = readFile(file);
    const std::string old = (dir / "old.hex").string();
    ASSERT_EQ(saveSample({1, 2, 3, 0xA5, 0x55, 0x06, 1, 25, 1, 2, 3, 'A', 0}, old, kIntelHex), "");
    const std::string missing = (dir / "missing.hex").string();
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    } cases[] = {
        {{file, "--fuses", "$E4,x,$FF"}, 1, "Fehler in Fuse H !!!\n"},
        {{file, "--fuses", "$E4,$D9,256"}, 1, "Fehler in Fuse E !!!\n"},
        {{old}, 1, "Sgnatur alt --> Bitte auf $A55507 wechseln\n"},
        {{missing, "--type", "intel"}, 1, "Error :  File not found  : " + missing + "\n"},
        // Controls the window shows disabled.
        {{file, "--cpu", "244", "--fuses", "1,2,3"}, 2, ""},
        {{file, "--static", "--baud-code", "3"}, 2, ""},
        {{file, "--static", "--version", "1.2"}, 2, ""},
        {{file, "--page-time", "9"}, 2, ""},
        {{file, "--cpu", "26"}, 2, ""},
        {{file, "--fuses", "1,2"}, 2, ""},
        {{file, "--dynamic", "--static"}, 2, ""},
        {{file, "--device-type", "256"}, 2, ""},
    };
    // For exit code 2 only a non-empty message is checked. For any failure the file must be
    // unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const CliRun r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.exitCode == 1) {
            EXPECT_EQ(r.err, c.err);
        }
        if (c.exitCode == 2) {
            EXPECT_NE(r.err, "");
        }
        if (c.exitCode != 0) {
            EXPECT_EQ(readFile(file), before);
        }
        // The sample is restored after every case, so a case that wrongly wrote the file does not
        // spoil the next comparison.
        ASSERT_EQ(saveSample(sampleAppBytes(), file, kIntelHex), "");
    }
}

}  // namespace
}  // namespace zembo::test
