// zembo-cli info, convert and scramble, run as the separate program they are.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "formats/rw_files.h"
#include "tests/support/file_job.h"
#include "tests/support/read_file.h"

namespace zembo::test {
namespace {

namespace fs = std::filesystem;

using zembo::testing::readFile;

// Binary mode, so "\r\n" and other bytes reach the file unchanged.
void writeFile(const fs::path& p, const std::string& content) {
    std::ofstream f(p, std::ios::binary);
    f << content;
}

// Exit code and captured streams of one run. The code stays -1 when the program did not exit
// normally.
struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

// Fixture with a private temporary folder per test. It runs zembo-cli through the shell and builds
// signed images with the library's own writer.
class Cli : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "zembo-cli-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why the writable buffer of tmpl is
        // passed. If the call fails, ASSERT stops the test before dir is used.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(dir, ec);
    }

    // Arguments are quoted for the shell; none of ours holds a quote.
    Result run(const std::string& args) {
        const fs::path out = dir / "stdout";
        const fs::path err = dir / "stderr";
        // Both streams go to fixed files in dir, so each run overwrites what the previous run
        // captured.
        const std::string cmd = std::string("'") + ZEMBO_CLI_PATH + "' " + args + " >'" +
                                out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(cmd.c_str());
        Result r;
        // A run killed by a signal gives -1, which no test expects as an exit code.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = readFile(out);
        r.err = readFile(err);
        return r;
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // An application image with a type-7 signature block, saved as `type`.
    std::string makeImage(const std::string& name, int32_t type) {
        auto s = std::make_unique<FileJob>();
        for (int32_t a = 0; a < 64; ++a) {
            s->job.image.writeByte(a, a);
        }
        // The info tests read these values back, for example 33 as PROZNUMMER, 0xD9 as PROZFUSEH,
        // 9 as APPERASETI. The 0xA5 at index 6 sits at address 64 + 6 = 70, the expected
        // ADRSIGNATUR.
        const int block[] = {9,  8,    7,    6,    3,   4,   0xA5, 0x55, 7, 2,
                             33, 0xE2, 0xD9, 0xFD, 'A', 'B', 'C',  0,    1};
        for (int i = 0; i < 19; ++i) {
            s->job.image.writeByte(64 + i, block[i]);
        }
        const std::string p = path(name);
        // saveImageFile reports success with an empty text. Any other text is the writer's message
        // and fails the test here.
        EXPECT_EQ(saveImageFile(s->job, s->settings.language, p, type), "");
        return p;
    }

    fs::path dir;
};

TEST_F(Cli, InfoAsJsonHasExactlyTheNamedKeys) {
    const std::string file = makeImage("app.hex", kIntelHex);
    const Result r = run("info '" + file + "' --json --lang en");
    ASSERT_EQ(r.code, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    std::set<std::string> keys;
    for (const auto& [k, v] : j.items()) {
        keys.insert(k);
    }
    // Comparing sets checks both that no named key is missing and that no extra key appears.
    const std::set<std::string> expected = {
        "type",       "MEMSTARTADR", "MEMSTOPADR", "FIRSTDATADR", "checksum",   "bytesOutside",
        "DATAINFO",   "FILEINFO",    "SIGTYP",     "ADRSIGNATUR", "PROZNUMMER", "PROZFUSEL",
        "PROZFUSEH",  "PROZFUSEE",   "APPCPUNR",   "APPVERSNR",   "MAINVERSNR", "GTYPNR",
        "APPVERSMIN", "APPBAUDRATE", "APPPAGELEN", "APPPGPRGTI",  "APPERASETI"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(j["type"], "Intel standard format");
    EXPECT_EQ(j["MEMSTARTADR"], 0);
    EXPECT_EQ(j["MEMSTOPADR"], 82);
    EXPECT_EQ(j["FIRSTDATADR"], 0);
    // 0+1+..+63 = 2016, plus the block bytes.
    int sum = 2016;
    for (int b : {9, 8, 7, 6, 3, 4, 0xA5, 0x55, 7, 2, 33, 0xE2, 0xD9, 0xFD, int{'A'}, int{'B'},
                  int{'C'}, 0, 1}) {
        sum += b;
    }
    // The checksum is the sum of all loaded bytes modulo 256, here the sum of 0..63 plus the 19
    // block bytes.
    EXPECT_EQ(j["checksum"], sum % 256);
    EXPECT_EQ(j["DATAINFO"], "ABC  <Vers.: 2.3 >");
    // The title 'A','B','C' ends at the 0 byte and is padded with spaces to 20 characters.
    EXPECT_EQ(j["FILEINFO"], "ABC                 ");
    EXPECT_EQ(j["SIGTYP"], 7);
    EXPECT_EQ(j["ADRSIGNATUR"], 70);
    EXPECT_EQ(j["PROZNUMMER"], 33);
    EXPECT_EQ(j["PROZFUSEH"], 0xD9);
    EXPECT_EQ(j["GTYPNR"], 4);
    EXPECT_EQ(j["APPVERSMIN"], 3);
    EXPECT_EQ(j["APPBAUDRATE"], 6);
    EXPECT_EQ(j["APPERASETI"], 9);
    // Only the three text keys may be strings. Every other value must be an integer, not a float
    // or a string of digits.
    for (const auto& [k, v] : j.items()) {
        const bool text = k == "type" || k == "DATAINFO" || k == "FILEINFO";
        EXPECT_EQ(v.is_string(), text) << k;
        EXPECT_EQ(v.is_number_integer(), !text) << k;
    }
}

TEST_F(Cli, InfoAsTextInTheChosenLanguage) {
    const std::string file = makeImage("app.s28", kMotorolaS2);
    // No --lang, so the type name is the German default.
    Result r = run("info '" + file + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("type: Motorola S2 Datei\n"), std::string::npos) << r.out;
    // The text form prints addresses as six hex digits, then the decimal value in parentheses:
    // 0x52 is 82.
    EXPECT_NE(r.out.find("MEMSTOPADR: 0x000052 (82)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PROZNUMMER: 33\n"), std::string::npos) << r.out;
    // --type 8 overrides detection, so the same S2 file is read and named as S3 type 8.
    r = run("info '" + file + "' --lang en --type 8");
    EXPECT_NE(r.out.find("type: Motorola S3 file\n"), std::string::npos) << r.out;
}

TEST_F(Cli, ConvertDetectsEveryTypeFromItsContent) {
    // names is indexed by the type code, so its order must match codes 0 to 8.
    const char* names[] = {"bin",     "hexdump", "intel", "intel-ext", "tek",
                           "tek-ext", "s1",      "s2",    "s3"};
    for (int32_t type = 0; type <= 8; ++type) {
        SCOPED_TRACE(names[type]);
        const std::string in = makeImage(std::string("in.") + names[type], type);
        const std::string out = path(std::string("out.") + names[type] + ".hex");
        const Result r = run("convert '" + in + "' '" + out + "' --to intel");
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // reference.hex is saved again on each pass from the same image. Every input type must
        // convert to exactly those Intel HEX bytes.
        EXPECT_EQ(readFile(out), readFile(makeImage("reference.hex", kIntelHex)));
        // info names the detected type; 2 and 3 read the same and detect as 2.
        const Result info = run("info '" + in + "' --json --lang en");
        auto s = std::make_unique<FileJob>();
        s->settings.language = Language::English;
        // Intel HEX extended (type 3) content reads like standard Intel HEX, so detection reports
        // it as type 2.
        const int32_t detected = type == kIntelHexExtended ? kIntelHex : type;
        EXPECT_EQ(nlohmann::json::parse(info.out)["type"],
                  fileTypeName(s->settings.language, detected));
    }
}

TEST_F(Cli, ConvertTakesCodesAndNames) {
    const std::string in = makeImage("in.hex", kIntelHex);
    EXPECT_EQ(run("convert '" + in + "' '" + path("a.tek") + "' --from 2 --to 5").code, 0);
    // The Tektronix output is recognised by its leading "%".
    EXPECT_EQ(readFile(path("a.tek")).substr(0, 1), "%");
    EXPECT_EQ(
        run("convert '" + path("a.tek") + "' '" + path("b") + "' --from tek-ext --to s3").code, 0);
    // S3 output starts with a header record line, then S3 records.
    EXPECT_EQ(readFile(path("b")).substr(0, 10), "S001FE\r\nS3");
}

TEST_F(Cli, ConvertWritesToStandardOutputInPlace) {
    const std::string in = makeImage("in.hex", kIntelHex);
    // Writing to /dev/stdout must produce the same bytes as writing to an ordinary file.
    const Result r = run("convert '" + in + "' /dev/stdout --to s2");
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(run("convert '" + in + "' '" + path("file.s28") + "' --to s2").code, 0);
    EXPECT_EQ(r.out, readFile(path("file.s28")));
}

TEST_F(Cli, ResultTextsGoToStandardErrorWithExitCode1) {
    const std::string missing = path("missing.hex");
    Result r = run("convert '" + missing + "' '" + path("x") + "' --to s1");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Error :  File not found  : " + missing + "\n");
    EXPECT_EQ(r.out, "");

    // The loader's own messages, in German unless asked otherwise.
    writeFile(path("bad.hex"), ":0300300002337A1F\r\n");
    r = run("info '" + path("bad.hex") + "'");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Fehler bei Prüfsummenbildung in Zeile : 1\n");
    r = run("info '" + path("bad.hex") + "' --lang en");
    EXPECT_EQ(r.err, "Error in checksum  -->  Line : 1\n");

    // The writer's refusal, and nothing written.
    auto s = std::make_unique<FileJob>();
    s->job.image.writeByte(0, 1);
    // Address 0x10000 is beyond FFFF. Intel HEX still saves it, but the Tektronix writer refuses
    // and creates no file.
    s->job.image.writeByte(0x10000, 2);
    ASSERT_EQ(saveImageFile(s->job, s->settings.language, path("big.hex"), kIntelHex), "");
    r = run("convert '" + path("big.hex") + "' '" + path("big.tek") + "' --to tek --lang en");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Stop address to high (max \"FFFF\" allowed)\n");
    EXPECT_FALSE(fs::exists(path("big.tek")));
}

// The fixed texts name one cause for many; the system's reason follows on
// the next line, so the user learns which it was.
TEST_F(Cli, FileFailuresAddTheSystemsReason) {
    const std::string in = makeImage("in.hex", kIntelHex);
    fs::create_directory(path("folder"));
    struct Case {
        std::string name;
        std::string args;
        std::string err;
    };
    std::vector<Case> cases = {
        {"output folder missing",
         "convert '" + in + "' '" + path("no/such/dir/x.hex") + "' --to intel",
         "Disk not ready\n" + path("no/such/dir/x.hex") + ": No such file or directory\n"},
        {"output is a folder", "convert '" + in + "' '" + path("folder") + "' --to tek",
         " Disk not ready\n" + path("folder") + ": Is a directory\n"},
        {"input is a folder", "info '" + path("folder") + "' --type intel",
         "File : " + path("folder") + " reset error\n" + path("folder") + ": Is a directory\n"},
        {"input missing", "info '" + path("missing.hex") + "'",
         "Error :  File not found  : " + path("missing.hex") + "\n"},
        {"input is a device", "info /dev/zero",
         "File : /dev/zero reset error\n/dev/zero: Not a file but a device or a pipe\n"},
    };
    // Permissions bind everybody but the superuser.
    if (::geteuid() != 0) {
        fs::create_directory(path("locked"));
        writeFile(path("secret.hex"), readFile(in));
        // Read and execute without write: the folder can be listed, but x.hex cannot be created in
        // it.
        fs::permissions(path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
        // No permission bits at all, so opening secret.hex for reading fails for its owner.
        fs::permissions(path("secret.hex"), fs::perms::none);
        cases.push_back({"read-only folder",
                         "convert '" + in + "' '" + path("locked/x.hex") + "' --to intel",
                         "Disk not ready\n" + path("locked/x.hex") + ": Permission denied\n"});
        cases.push_back({"unreadable input", "info '" + path("secret.hex") + "'",
                         "File : " + path("secret.hex") + " reset error\n" + path("secret.hex") +
                             ": Permission denied\n"});
    }
    for (const Case& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.code, 1) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }
    if (::geteuid() != 0) {
        // Write permission is restored so that TearDown's remove_all can delete the entries inside
        // locked.
        fs::permissions(path("locked"), fs::perms::owner_all);
    }
}

// Data beyond the 16 MiB image is left out as the loaders always did, but
// counted: info shows the count, and convert refuses to write a copy that
// would pass for the whole file.
TEST_F(Cli, BytesBeyondTheImageAreCountedAndRefused) {
    // A binary file one byte longer than 16 MiB: its last byte has no address.
    {
        // 16 blocks of 1 MiB fill addresses 0..0xFFFFFF exactly. The extra 0x22 byte has no
        // address, so bytesOutside is 1 and the stop address is 0xFFFFFF.
        std::ofstream f(path("long.bin"), std::ios::binary);
        const std::string block(1 << 20, '\x11');
        for (int i = 0; i < 16; ++i) {
            f << block;
        }
        f << '\x22';
    }
    // Intel HEX: 4 bytes at 0, then 3 bytes at 0x1000000 and 2 at 0x2000010.
    writeFile(path("high.hex"),
              ":0400000001020304F2\r\n:020000040100F9\r\n:03000000AABBCCCC\r\n"
              ":020000040200F8\r\n:02001000DDEE23\r\n:00000001FF\r\n");
    struct Case {
        std::string name;
        std::string file;
        int64_t outside;
        int32_t stop;
    };
    // For high.hex only the 4 bytes at 0..3 load, giving stop 3. The 3 + 2 bytes above 16 MiB make
    // 5 outside.
    const Case cases[] = {
        {"binary of 16 MiB and one byte", path("long.bin"), 1, 0xFFFFFF},
        {"Intel HEX above 16 MiB", path("high.hex"), 5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result r = run("info '" + c.file + "' --json --lang en");
        ASSERT_EQ(r.code, 0) << r.err;
        const nlohmann::json j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["bytesOutside"], c.outside);
        EXPECT_EQ(j["MEMSTOPADR"], c.stop);
        const std::string count =
            std::to_string(c.outside) +
            " bytes of the file lie beyond address FFFFFF of the 16 MiB image and were not loaded";
        // The JSON run still writes the count to standard error while exiting 0.
        EXPECT_EQ(r.err, count + "\n");

        r = run("info '" + c.file + "' --lang en");
        EXPECT_NE(r.out.find("\nbytes outside the image: " + std::to_string(c.outside) + "\n"),
                  std::string::npos)
            << r.out;

        r = run("convert '" + c.file + "' '" + path("copy.s37") + "' --to s3 --lang en");
        EXPECT_EQ(r.code, 1);
        // The same count, extended by " --> nothing written", turns convert into a failure with
        // exit code 1.
        EXPECT_EQ(r.err, count + " --> nothing written\n");
        EXPECT_FALSE(fs::exists(path("copy.s37")));
    }
    // Without --lang the refusal comes in German.
    const Result r = run("convert '" + path("high.hex") + "' '" + path("copy.s37") + "' --to s3");
    EXPECT_EQ(r.err,
              "5 Bytes der Datei liegen hinter der Adresse FFFFFF des 16-MiB-Speichers und wurden "
              "nicht geladen --> nichts geschrieben\n");
}

TEST_F(Cli, UsageErrorsExitWith2) {
    const std::string in = makeImage("in.hex", kIntelHex);
    // Each argument list is a usage error: an unknown target code, an unknown source name, a
    // missing --to, an unknown language, --type without a value, info without a file, and an
    // unknown command.
    for (const std::string& args :
         {"convert '" + in + "' '" + path("o") + "' --to 9",
          "convert '" + in + "' '" + path("o") + "' --to intel --from s4",
          "convert '" + in + "' '" + path("o") + "'", "info '" + in + "' --lang fr",
          "info '" + in + "' --type", std::string("info"), std::string("no-such-command")}) {
        SCOPED_TRACE(args);
        const Result r = run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err, "");
    }
    // None of the refused converts may have created the output file o.
    EXPECT_FALSE(fs::exists(path("o")));
}

TEST_F(Cli, ScrambledFileLoadsToTheSameImage) {
    const std::string in = makeImage("plain.hex", kIntelHex);
    const std::string out = path("scrambled.hex");
    Result r = run("scramble '" + in + "' '" + out + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string text = readFile(out);
    // The first 17 characters are kCryptMarker followed by CRLF, so this check holds only while
    // the marker is 15 characters long.
    EXPECT_EQ(text.substr(0, 17), std::string(kCryptMarker) + "\r\n");
    // A plain Intel HEX data record for address 0 must no longer appear in clear text.
    EXPECT_EQ(text.find(":10000000"), std::string::npos);
    const Result plainInfo = run("info '" + in + "' --json");
    const Result scrambledInfo = run("info '" + out + "' --json");
    ASSERT_EQ(scrambledInfo.code, 0) << scrambledInfo.err;
    // Identical JSON from info shows that the scrambled file loads to the same image as the plain
    // one.
    EXPECT_EQ(plainInfo.out, scrambledInfo.out);
    // And back to plain text through convert.
    r = run("convert '" + out + "' '" + path("again.hex") + "' --to intel");
    ASSERT_EQ(r.code, 0) << r.err;
    // convert writes plain Intel HEX again, byte for byte the same as the original plain file.
    EXPECT_EQ(readFile(path("again.hex")), readFile(in));
}

TEST_F(Cli, DoesNotLinkTheGuiLibraries) {
    // Without ldd the test cannot inspect the binary's libraries, so it is skipped, not failed.
    if (std::system("command -v ldd >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ldd is not available";
    }
    const fs::path out = dir / "ldd";
    const std::string cmd = std::string("ldd '") + ZEMBO_CLI_PATH + "' >'" + out.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string libs = readFile(out);
    // Any line of ldd output naming one of these libraries fails the test.
    for (const char* gui : {"libQt6Gui", "libQt6Widgets", "libQt5Gui", "libQt5Widgets", "libGL"}) {
        EXPECT_EQ(libs.find(gui), std::string::npos) << gui;
    }
}

}  // namespace
}  // namespace zembo::test
