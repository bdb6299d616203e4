// zembo-cli's target commands as a user runs them against zembo-sim, and
// what the virtual box holds afterwards.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "core/processors.h"
#include "tests/e2e/cli_sim.h"

namespace zembo::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct FamilyCase {
    std::string name;
    int32_t processor;
    std::size_t imageSize;
    bool writesFuses;
};

void PrintTo(const FamilyCase& c, std::ostream* os) {
    *os << c.name;
}

class Families : public CliSim, public ::testing::WithParamInterface<FamilyCase> {};

// program, verify on an unlocked target, verify after one byte of the
// target changed, read: the whole round as a user would run it.
TEST_P(Families, ProgramVerifyRead) {
    const FamilyCase& c = GetParam();
    const std::string code = std::to_string(c.processor);
    const Bytes image = makeImage(c.imageSize, 7);
    const fs::path imageFile = file("image.bin");
    writeBytes(imageFile, image);

    startSim({"--processor", code});
    CliRun run = cli({"program", imageFile.string(), "--type", "bin", "--processor", code,
                      "--fuses", "0x62,0xD9,0xFD", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("Programming finished with no errors !!!\n"));
    stopSim();
    Bytes flash = targetFlash();
    ASSERT_EQ(flash.size(), static_cast<std::size_t>(flashBytesOf(c.processor)));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin())) << "image in the flash";
    EXPECT_TRUE(std::all_of(flash.begin() + static_cast<std::ptrdiff_t>(image.size()), flash.end(),
                            [](uint8_t b) { return b == 0xFF; }))
        << "the rest erased";
    const nlohmann::json t = target();
    EXPECT_EQ(t["lock"], 252);
    EXPECT_EQ(t["erase_count"], 1);
    if (c.writesFuses) {
        EXPECT_EQ(t["fuse_low"], 0x62);
        EXPECT_EQ(t["fuse_high"], 0xD9);
        // Only a processor with an extended fuse byte gets one.
        EXPECT_EQ(t["fuse_ext"], hasExtendedFuse(c.processor) ? 0xFD : 0xFF);
    }

    // Again without the lock bits, so the target can be read.
    startSim();
    run = cli({"program", imageFile.string(), "--type", "bin", "--processor", code, "--no-lock",
               "--lang", "en"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = cli({"verify", imageFile.string(), "--type", "bin", "--processor", code, "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Data and buffer are equal !!!\n");
    EXPECT_THAT(run.err, Not(HasSubstr("click check"))) << "a window's hint";
    stopSim();

    flash = targetFlash();
    flash[image.size() / 2] ^= 0x01;
    writeBytes(stateDir / "target-flash.bin", flash);
    startSim();
    run = cli({"verify", imageFile.string(), "--type", "bin", "--processor", code, "--lang", "en"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("Compare error !!! (Lock-Bits ?!?!)"));

    const fs::path readFile = file("read.bin");
    run = cli({"read", readFile.string(), "--processor", code});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readBytes(readFile), flash);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, Families,
    ::testing::Values(FamilyCase{"ByteFamilyAT90S8515", kAT90S8515, 600, false},
                      FamilyCase{"PageFamilyATmega8", kATmega8, 3000, true},
                      FamilyCase{"PageFamilyATtiny2313", kATtiny2313, 1500, true}),
    [](const auto& test) { return test.param.name; });

// A target that is another processor than the job's is refused before
// anything is erased, unless the user insists.
TEST_F(CliSim, SignatureMismatchRefusedUnlessForced) {
    const fs::path imageFile = file("image.bin");
    writeBytes(imageFile, makeImage(2000, 3));
    startSim({"--processor", std::to_string(kATmega32)});

    // The signature command says so, and fails as the others do.
    CliRun run = cli({"signature", "--processor", "ATmega328"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out,
              "signature  1E 95 02\n"
              "processor  " +
                  processorName(kATmega32) + "\njob        " + processorName(kATmega328) +
                  " (mismatch)\n");

    run = cli({"program", imageFile.string(), "--type", "bin", "--processor", "ATmega328", "--lang",
               "en"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("belongs to " + processorName(kATmega32) + ", not to " +
                                   processorName(kATmega328)));
    run = cli({"verify", imageFile.string(), "--type", "bin", "--processor", "ATmega328"});
    EXPECT_EQ(run.exitCode, 1);
    stopSim();
    EXPECT_EQ(target()["erase_count"], 0) << "nothing erased";

    startSim();
    run = cli({"program", imageFile.string(), "--type", "bin", "--processor", "ATmega328",
               "--force", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("(--force)"));
    stopSim();
    EXPECT_EQ(target()["erase_count"], 1);
}

// Erase asks first: refused without --yes, done with it.
TEST_F(CliSim, EraseAsksFirst) {
    startSim({"--processor", std::to_string(kATmega32)});
    CliRun run = cli({"erase", "--processor", "ATmega32", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("--yes"));
    run = cli({"erase", "--processor", "ATmega32", "--yes", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("The AVR processor is erased !!!"));
    run = cli({"lock", "--processor", "ATmega32", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("Lock - bits are set !!!"));
    EXPECT_EQ(cli({"reset"}).exitCode, 0);
    EXPECT_EQ(cli({"stop"}).exitCode, 0);
    stopSim();
    EXPECT_EQ(target()["erase_count"], 1);
    EXPECT_EQ(target()["lock"], 0xE0);
}

// ---- faults ----

struct FaultCase {
    std::string name;
    std::vector<std::string> simOptions;
    int exitCode;
    std::string message;  // what the user reads on standard error
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class Faults : public CliSim, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, ProgramEndsWithTheMessage) {
    const FaultCase& c = GetParam();
    const Bytes image = makeImage(3000, 11);
    const fs::path imageFile = file("image.bin");
    writeBytes(imageFile, image);
    std::vector<std::string> options = c.simOptions;
    options.insert(options.end(), {"--processor", std::to_string(kATmega32)});
    startSim(options);
    const CliRun run = cli({"program", imageFile.string(), "--type", "bin", "--processor",
                            std::to_string(kATmega32), "--allow-lockout", "--lang", "en"});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.message));
    // The settings the run wrote are whole: all 94 lines.
    const std::string settings = readFile(dataDir / "DefaultW.dat");
    EXPECT_EQ(std::count(settings.begin(), settings.end(), '\n'), 94);
    if (c.exitCode == 0) {
        stopSim();
        const Bytes flash = targetFlash();
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, Faults,
    ::testing::Values(FaultCase{"CorruptedChecksumRetried",
                                {"--fault", "bad-checksum:5"},
                                0,
                                "Programming finished with no errors !!!"},
                      FaultCase{"NoTarget", {"--no-target"}, 1, "Connection to AVR not ready"},
                      FaultCase{"BoxSilentMidRun",
                                {"--fault", "silent-after:300"},
                                1,
                                "Programing error / programming canceled !!!"},
                      FaultCase{"SilentBox",
                                {"--fault", "silent"},
                                1,
                                "No connection to the programmer --> check the COM port"},
                      // The bootloader answers the identification but not for a target.
                      FaultCase{"BoxInItsBootloader",
                                {"--start-in-bootloader"},
                                1,
                                "Connection to AVR not ready"}),
    [](const auto& test) { return test.param.name; });

// Files that cannot be the job: refused before the link opens, so the box
// sees nothing at all.
TEST_F(CliSim, FilesRefusedBeforeTheLinkOpens) {
    startSim({"--processor", std::to_string(kATtiny2313)});
    writeBytes(file("big.bin"), makeImage(2049, 4));
    CliRun run = cli({"program", file("big.bin").string(), "--type", "bin", "--processor",
                      "Tiny2313", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("The image (2049 bytes) is larger than the flash of " +
                                   processorName(kATtiny2313) + " (2048 bytes)"));
    run = cli({"program", file("missing.hex").string(), "--lang", "en"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("File not found"));
    stopSim();
    EXPECT_EQ(readFile(root / "wire.json"), "{\"from_host\":0,\"to_host\":0}\n");
}

// A settings file that does not read whole is reported and left exactly as
// it was, while the command still runs on what could be read.
TEST_F(CliSim, UnreadableSettingsAreLeftAlone) {
    const std::string broken = "3\r\n\r\n2\r\nfive\r\n";
    std::ofstream(dataDir / "DefaultW.dat", std::ios::binary) << broken;
    writeBytes(file("image.bin"), makeImage(1000, 2));
    startSim({"--processor", std::to_string(kATmega32)});
    const CliRun run = cli({"program", file("image.bin").string(), "--type", "bin", "--processor",
                            "ATmega32", "--allow-lockout", "--lang", "en"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("DefaultW.dat"));
    EXPECT_EQ(readFile(dataDir / "DefaultW.dat"), broken);
}

// ---- read-backs that read nothing ----

struct ReadCase {
    std::string name;
    std::vector<std::string> simOptions;
    int32_t processor;
    std::string message;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadFailures : public CliSim, public ::testing::WithParamInterface<ReadCase> {};

// No target, or one whose lock bits hide its memory: exit 1 with the reason,
// and no file that would pass for the target's memory.
TEST_P(ReadFailures, ExitOneAndNoFile) {
    const ReadCase& c = GetParam();
    std::vector<std::string> options = c.simOptions;
    options.insert(options.end(), {"--processor", std::to_string(c.processor)});
    startSim(options);
    const fs::path out = file("read.bin");
    const CliRun run =
        cli({"read", out.string(), "--processor", std::to_string(c.processor), "--lang", "en"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("Alle Daten in Puffer eingelesen")));
    EXPECT_FALSE(fs::exists(out));
}

INSTANTIATE_TEST_SUITE_P(
    Targets, ReadFailures,
    ::testing::Values(
        ReadCase{"NoTarget", {"--no-target"}, kATmega8, "Connection to AVR not ready"},
        ReadCase{"LockedATmega", {"--locked"}, kATmega32, "Read error !!! (Lock-Bits ?!?!)"},
        ReadCase{"LockedAT90S", {"--locked"}, kAT90S8515, "Read error !!! (Lock-Bits ?!?!)"}),
    [](const auto& test) { return test.param.name; });

// ---- processor codes the catalogue does not know ----

// An image whose signature block names code 35, and settings whose job is
// code 35: program, verify and read refuse, naming the code, before the
// box hears a byte.
TEST_F(CliSim, UnknownProcessorRefusedBeforeTheLinkOpens) {
    Bytes image = makeImage(2000, 6);
    putSignatureBlock(image, 0x200, 3, 35, 2, "Lamp");
    const fs::path imageFile = file("lamp.bin");
    writeBytes(imageFile, image);
    startSim({"--processor", std::to_string(kATmega32)});

    for (const char* command : {"program", "verify"}) {
        const CliRun run = cli({command, imageFile.string(), "--type", "bin", "--lang", "en"});
        EXPECT_EQ(run.exitCode, 1) << command << ": " << run.err;
        EXPECT_THAT(run.err, HasSubstr("Processor-type 35 unknown --> nothing done !!!"))
            << command;
    }
    std::ofstream(dataDir / "DefaultW.dat", std::ios::binary) << "1\r\n\r\n2\r\n35\r\n";
    const CliRun run = cli({"read", file("read.bin").string(), "--lang", "en"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr("Processor-type 35 unknown"));
    EXPECT_FALSE(fs::exists(file("read.bin")));
    stopSim();
    EXPECT_EQ(readFile(root / "wire.json"), "{\"from_host\":0,\"to_host\":0}\n");
    EXPECT_EQ(target()["erase_count"], 0);
}

// ---- record files that cannot be written ----

struct RecordCase {
    std::string name;
    bool historyIsAFolder;
    bool diskFull;  // no file may grow: settings, history, table all fail
    std::vector<std::string> simOptions;
    int exitCode;
    std::vector<std::string> warnedFiles;
};

void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordFileFailures : public CliSim, public ::testing::WithParamInterface<RecordCase> {};

// The target's result decides the exit code; each record file that could
// not be written afterwards is named in a warning.
TEST_P(RecordFileFailures, TargetResultDecidesTheExitCode) {
    const RecordCase& c = GetParam();
    // A long name makes the settings, which hold it three times, longer
    // than what still fits on the full disk below.
    const fs::path imageFile = file(std::string(150, 'i') + ".bin");
    writeBytes(imageFile, makeImage(1500, 9));
    std::vector<std::string> options = c.simOptions;
    options.insert(options.end(), {"--processor", std::to_string(kATmega32)});
    startSim(options);
    // The settings' default fuses select a crystal the fresh virtual chip
    // does not run on yet; the guard is not what this test is about.
    std::vector<std::string> args = {"program",        imageFile.string(), "--type", "bin",
                                     "--processor",    "ATmega32",         "--lang", "en",
                                     "--allow-lockout"};
    // The settings, history and table exist, as after earlier runs.
    ASSERT_EQ(cli(args).exitCode, c.exitCode);
    if (c.historyIsAFolder) {
        fs::remove(dataDir / "HistoryW.TXT");
        fs::create_directory(dataDir / "HistoryW.TXT");
    }
    args.insert(args.end(), {"--port", sim->devicePath(), "--data-dir", dataDir.string()});
    CliRun run;
    if (c.diskFull) {
        // A full disk, as far as the program can tell: no file may grow
        // beyond 512 bytes (EFBIG instead of ENOSPC), which leaves room for
        // the serial port's lock file only. The record files already reach
        // that far: earlier history lines, and two records ahead of the
        // job's in the table.
        std::ofstream history(dataDir / "HistoryW.TXT", std::ios::binary | std::ios::app);
        for (int i = 0; i < 10; ++i) {
            history << "Prog-Datum/Zeit : 01.12.2026/08:00:00  Datei : earlier.hex\r\n";
        }
        history.close();
        const Bytes table = readBytes(dataDir / "PrzFileAssW.TXT");
        Bytes padded(2 * 276 + table.size(), 0);
        std::copy(table.begin(), table.end(), padded.begin() + 2 * 276);
        writeBytes(dataDir / "PrzFileAssW.TXT", padded);
        for (const char* name : {"DefaultW.dat", "HistoryW.TXT", "PrzFileAssW.TXT"}) {
            ASSERT_GT(fs::file_size(dataDir / name), 512u) << name;
        }
        args.insert(args.begin(),
                    {"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"", ZEMBO_CLI_PATH});
        run = zembo::testing::runProgram("/bin/sh", args, std::chrono::seconds(60));
    } else {
        run = zembo::testing::runProgram(ZEMBO_CLI_PATH, args, std::chrono::seconds(60));
    }
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    for (const std::string& name : c.warnedFiles) {
        EXPECT_THAT(run.err,
                    ::testing::ContainsRegex("Warning: record file not written: [^\n]*" + name))
            << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RecordFileFailures,
    ::testing::Values(RecordCase{"HistoryIsAFolder", true, false, {}, 0, {"HistoryW\\.TXT"}},
                      RecordCase{"DiskFull",
                                 false,
                                 true,
                                 {},
                                 0,
                                 {"DefaultW\\.dat", "HistoryW\\.TXT", "PrzFileAssW\\.TXT"}},
                      // A failed run appends no history; only the settings and the table
                      // are written, and the exit code stays the failure's.
                      RecordCase{"DiskFullAndNoTarget",
                                 false,
                                 true,
                                 {"--no-target"},
                                 1,
                                 {"DefaultW\\.dat", "PrzFileAssW\\.TXT"}}),
    [](const auto& test) { return test.param.name; });

// Ctrl-C in the middle of the programming pass stops it like the window's
// cancel button: the run ends with its error text, says it was cancelled,
// exits as an interrupted program does, and the box still answers
// afterwards.
TEST_F(CliSim, InterruptCancelsAndLeavesTheBoxUsable) {
    const fs::path imageFile = file("image.bin");
    writeBytes(imageFile, makeImage(32 * 1024, 5));
    // At the real line speed the pass takes seconds, long enough to be
    // interrupted in its middle.
    startSim({"--processor", std::to_string(kATmega32), "--baud", "115200"});
    bool sent = false;
    const CliRun run =
        cli({"program", imageFile.string(), "--type", "bin", "--processor",
             std::to_string(kATmega32), "--allow-lockout", "--lang", "en"},
            [&sent](pid_t pid, const std::string& err) {
                if (!sent && err.find("Program is running ...") != std::string::npos) {
                    ::kill(pid, SIGINT);
                    sent = true;
                }
            });
    ASSERT_TRUE(sent) << run.err;
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_THAT(run.err,
                HasSubstr("Programing error / programming canceled !!!\nCancelled with Ctrl-C\n"));
    const CliRun after = cli({"signature", "--processor", std::to_string(kATmega32)});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_THAT(after.out, HasSubstr("(match)"));
}

}  // namespace
}  // namespace zembo::e2e
