// zembo-cli station run against virtual boxes that play the operator
// (zembo-sim --swap-targets): whole production runs, several lanes and
// several stations on one database, checked unit by unit against what the
// boxes saved of each chip.

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/testing/sim_process.h"
#include "station/database.h"
#include "station/sha256.h"
#include "tests/station/postgres_server.h"
#include "tests/station/unit_image.h"
#include "tests/support/read_file.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace zembo::e2e {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using zembo::testing::ProgramRun;
using zembo::testing::unitProgram;
using zembo::testing::writeHex;

constexpr uint32_t kSerialAt = 0x0400;

Bytes readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The serial a unit's flash holds in the job's form.
uint64_t serialIn(const Bytes& flash, const std::string& form) {
    const auto at = flash.begin() + kSerialAt;
    if (form == "u32le") {
        return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint64_t>(at[3]) << 24;
    }
    if (form == "u32be") {
        return at[3] | at[2] << 8 | at[1] << 16 | static_cast<uint64_t>(at[0]) << 24;
    }
    // ascii:6
    const std::string digits(at, at + 6);
    return digits.find_first_not_of("0123456789") == std::string::npos ? std::stoull(digits) : 0;
}

// The last `count` lines of `text`.
std::string lastLines(const std::string& text, int count) {
    std::size_t from = text.size();
    for (int n = 0; n <= count && from > 0; ++n) {
        from = text.rfind('\n', from - 1);
        if (from == std::string::npos) {
            return text;
        }
    }
    return text.substr(from + 1);
}

// What a box saved of one unit.
struct Unit {
    int box = 0;
    nlohmann::json info;
    Bytes flash;
};

class StationRun : public ::testing::Test {
  protected:
    void SetUp() override {
        dataDir = root.path() / "data";
        fs::create_directories(dataDir);
    }
    void TearDown() override { stopBoxes(); }

    // A box that swaps its target after each unit; its state in box-N.
    // With a byte log, the box writes every byte both ways there.
    void startBox(std::vector<std::string> options = {}, const fs::path& byteLog = {}) {
        const fs::path state = root.path() / ("box-" + std::to_string(boxesMade++));
        fs::create_directories(state);
        options.insert(options.end(),
                       {"--swap-targets", "--swap-gap", "1000", "--state", state.string()});
        if (!byteLog.empty()) {
            options.push_back("--verbose");
        }
        boxes.push_back(
            std::make_unique<sim::testing::SimProcess>(options, ZEMBO_SIM_EXECUTABLE, byteLog));
        states.push_back(state);
        ASSERT_TRUE(boxes.back()->started()) << boxes.back()->error();
    }
    // Stops the boxes; each then has saved every unit it was given.
    void stopBoxes() {
        for (auto& box : boxes) {
            if (box) {
                EXPECT_EQ(box->stop(SIGTERM), 0);
                box.reset();
            }
        }
    }
    std::string port(std::size_t box) const { return boxes[box]->devicePath(); }

    // The job: the program with fuses, lock and a flash serial in `form`.
    fs::path writeJob(const std::string& form) {
        writeHex(root.path() / "app.hex", unitProgram());
        sha = station::sha256OfFile(root.path() / "app.hex").value();
        const fs::path job = root.path() / "job.json";
        std::ofstream(job) << R"({"image": "app.hex", "sha256": ")" << sha
                           << R"(", "processor": "ATmega328", "verify": true,)"
                           << R"( "fuses": {"low": "0xE2", "high": "0xD9", "ext": "0xFF"},)"
                           << R"( "lock": "0xFC", "serial": {"first": 1000, "at": "flash:0x0400",)"
                           << R"( "form": ")" << form << R"("}})";
        return job;
    }

    ProgramRun station(const fs::path& job, std::vector<std::string> args,
                       const zembo::testing::ErrWatch& watch = {}) {
        args.insert(args.begin(), {"station", "run", job.string()});
        args.insert(args.end(), {"--data-dir", dataDir.string()});
        return zembo::testing::runProgram(ZEMBO_CLI_PATH, args, std::chrono::seconds(300), watch);
    }

    // Every unit the boxes saved (call after stopBoxes).
    std::vector<Unit> units() const {
        std::vector<Unit> found;
        for (std::size_t b = 0; b < states.size(); ++b) {
            for (int k = 1; fs::exists(states[b] / ("unit-" + std::to_string(k) + ".json")); ++k) {
                const std::string name = "unit-" + std::to_string(k);
                found.push_back(
                    {static_cast<int>(b),
                     nlohmann::json::parse(zembo::testing::readFile(states[b] / (name + ".json"))),
                     readBytes(states[b] / (name + "-flash.bin"))});
            }
        }
        return found;
    }

    // Whether any box ever erased its target: nothing written to any unit.
    void expectNoUnitWritten() {
        stopBoxes();
        EXPECT_THAT(units(), IsEmpty());
        for (const fs::path& state : states) {
            const auto target =
                nlohmann::json::parse(zembo::testing::readFile(state / "target.json"));
            EXPECT_EQ(target["erase_count"], 0) << state;
        }
    }

    // Two stations, two lanes each on boxes of their own, one database:
    // 20 units, unit 2 of box 1 spoiled.
    void twoStationsShareOneDatabase(const std::string& url, const std::string& form) {
        const fs::path job = writeJob(form);
        // Every byte each box saw, shown when a station's outcome is not
        // the one expected: a lane that fails on a sound box is otherwise
        // hard to tell apart from a wrong reply of the box.
        std::vector<fs::path> byteLogs;
        for (int b = 0; b < 4; ++b) {
            byteLogs.push_back(root.path() / ("bytes-" + std::to_string(b) + ".log"));
        }
        startBox({}, byteLogs[0]);
        startBox({"--fault", "unit-silent:2"}, byteLogs[1]);
        startBox({}, byteLogs[2]);
        startBox({}, byteLogs[3]);
        const std::vector<std::string> common = {"--count", "10", "--operator", "Alice"};
        auto runA = std::async(std::launch::async, [&] {
            std::vector<std::string> args = {"--port", port(0),     "--port",
                                             port(1),  "--station", "A"};
            args.insert(args.end(), common.begin(), common.end());
            if (!url.empty()) {
                args.insert(args.end(), {"--db", url});
            }
            return station(job, args);
        });
        auto runB = std::async(std::launch::async, [&] {
            std::vector<std::string> args = {"--port", port(2),     "--port",
                                             port(3),  "--station", "B"};
            args.insert(args.end(), common.begin(), common.end());
            if (!url.empty()) {
                args.insert(args.end(), {"--db", url});
            }
            return station(job, args);
        });
        const ProgramRun a = runA.get();
        const ProgramRun b = runB.get();
        // A unit failed on station A; station B's all passed.
        EXPECT_EQ(a.exitCode, 1) << a.out << a.err;
        EXPECT_EQ(b.exitCode, 0) << b.out << b.err;
        EXPECT_THAT(a.out, HasSubstr("##### FAIL #####  lane 2  serial "));
        EXPECT_THAT(a.out, HasSubstr("passed 9  failed 1  total 10\n"));
        EXPECT_THAT(b.out, HasSubstr("passed 10  failed 0  total 10\n"));
        stopBoxes();
        if (a.exitCode != 1 || b.exitCode != 0) {
            for (std::size_t box = 0; box < byteLogs.size(); ++box) {
                ADD_FAILURE() << "box " << box << ", its last bytes:\n"
                              << lastLines(zembo::testing::readFile(byteLogs[box]), 80);
            }
        }

        const std::vector<Unit> made = units();
        ASSERT_EQ(made.size(), 20u);
        const Bytes image = unitProgram();
        std::map<uint64_t, const Unit*> bySerial;
        int spoiled = 0;
        for (const Unit& u : made) {
            EXPECT_EQ(u.info["released"], true);
            if (u.info["spoiled"] == true) {
                ++spoiled;
                EXPECT_EQ(u.box, 1);
                continue;
            }
            EXPECT_TRUE(std::equal(image.begin(), image.end(), u.flash.begin()));
            const uint64_t serial = serialIn(u.flash, form);
            EXPECT_TRUE(bySerial.emplace(serial, &u).second) << "serial twice: " << serial;
        }
        EXPECT_EQ(spoiled, 1);
        std::set<uint64_t> expected;
        for (uint64_t n = 1000; n <= 1018; ++n) {
            expected.insert(n);
        }
        std::set<uint64_t> onUnits;
        for (const auto& [serial, unit] : bySerial) {
            onUnits.insert(serial);
        }
        EXPECT_EQ(onUnits, expected);

        const auto db = station::openDatabase(url, dataDir);
        const auto records = db->records();
        ASSERT_EQ(records.size(), 20u);
        std::map<std::string, int> perStation;
        int failed = 0;
        for (const station::UnitRecord& r : records) {
            ++perStation[r.station];
            EXPECT_EQ(r.imageSha256, sha);
            EXPECT_EQ(r.imageName, "app.hex");
            EXPECT_EQ(r.operatorName, "Alice");
            EXPECT_EQ(r.targetSignature, "1E 95 14");
            if (!r.passed) {
                ++failed;
                EXPECT_EQ(r.station, "A");
                EXPECT_EQ(r.lane, 2);
                EXPECT_THAT(r.message, HasSubstr("the target did not enter programming mode"));
                continue;
            }
            ASSERT_TRUE(r.serial.has_value());
            const auto unit = bySerial.find(*r.serial);
            ASSERT_NE(unit, bySerial.end()) << *r.serial;
            const nlohmann::json& info = unit->second->info;
            EXPECT_EQ(r.fuseLow, info["fuse_low"].get<int>());
            EXPECT_EQ(r.fuseHigh, info["fuse_high"].get<int>());
            EXPECT_EQ(r.fuseExt, info["fuse_ext"].get<int>());
            EXPECT_EQ(r.lock, info["lock"].get<int>());
            EXPECT_EQ(r.fuseLow, 0xE2);
            EXPECT_EQ(r.fuseHigh, 0xD9);
            EXPECT_EQ(r.lock.value_or(0) & 0x3F, 0x3C);
            // A station's lane one and two sit on its first and second box.
            const int box = unit->second->box;  // boxes 0 and 1 are station A's
            EXPECT_EQ(r.station, box < 2 ? "A" : "B");
            EXPECT_EQ(r.lane, box % 2 + 1);
        }
        EXPECT_EQ(failed, 1);
        EXPECT_EQ(perStation["A"], 10);
        EXPECT_EQ(perStation["B"], 10);
        EXPECT_THAT(db->heldSerials(), IsEmpty());
    }

    zembo::testing::TempDir root;
    fs::path dataDir;
    std::vector<std::unique_ptr<sim::testing::SimProcess>> boxes;
    std::vector<fs::path> states;
    int boxesMade = 0;
    std::string sha;
};

TEST_F(StationRun, TwoStationsShareOneSqliteFile) {
    twoStationsShareOneDatabase("", "u32le");
}

TEST_F(StationRun, TwoStationsShareOnePostgresDatabase) {
    zembo::testing::PostgresServer server;
    twoStationsShareOneDatabase(server.createDatabase("line"), "ascii:6");
}

// Refused before anything is written: the job's image changed on disk, a
// target of another processor, a database that cannot be reached.
TEST_F(StationRun, RefusalsWriteNothingToAnyUnit) {
    struct Case {
        const char* name;
        std::vector<std::string> box;
        std::vector<std::string> args;
        bool changeImage;
        const char* shown;  // in standard output and error together
    };
    const Case cases[] = {
        {"changed image", {}, {"--count", "1"}, true, "sha256: the image file"},
        {"other processor",
         {"--processor", "20"},
         {"--count", "1"},
         false,
         "##### FAIL #####  lane 1  serial -"},
        {"unreachable database",
         {},
         {"--count", "1", "--db", "postgresql://station:secret@127.0.0.1:1/line"},
         false,
         "postgresql://station:***@127.0.0.1:1/line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        states.clear();
        fs::remove_all(dataDir);
        fs::create_directories(dataDir);
        const fs::path job = writeJob("u32le");
        if (c.changeImage) {
            Bytes changed = unitProgram();
            changed[100] ^= 1;
            writeHex(root.path() / "app.hex", changed);
        }
        startBox(c.box);
        std::vector<std::string> args = {"--port", port(0)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = station(job, args);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_THAT(run.out + run.err, HasSubstr(c.shown));
        EXPECT_THAT(run.out + run.err, Not(HasSubstr("secret")));
        EXPECT_THAT(run.out, Not(HasSubstr("PASS")));
        expectNoUnitWritten();
        if (fs::exists(dataDir / "station.db")) {
            const auto db = station::openDatabase("", dataDir);
            for (const station::UnitRecord& r : db->records()) {
                EXPECT_FALSE(r.passed);
                EXPECT_FALSE(r.serial.has_value());
                EXPECT_THAT(r.message, HasSubstr("wrong processor: the target is ATMEGA 8"));
            }
            EXPECT_THAT(db->heldSerials(), IsEmpty());
            EXPECT_THAT(db->freeSerials(), IsEmpty());
        }
    }
}

// Ctrl-C in the middle of a unit: the unit is finished and recorded, then
// the station ends, with nothing left held.
TEST_F(StationRun, InterruptEndsAfterTheUnitInProgress) {
    const fs::path job = writeJob("u32be");
    // Paced, so that a unit takes a good while.
    const fs::path byteLog = root.path() / "box-bytes.txt";
    startBox({"--baud", "115200"}, byteLog);
    std::thread interrupter;
    bool erased = false;
    const ProgramRun run =
        station(job, {"--port", port(0), "--station", "S"}, [&](pid_t pid, const std::string&) {
            if (!interrupter.joinable()) {
                interrupter = std::thread([pid, &byteLog, &erased] {
                    // The box has answered a chip erase (210, done 13): the
                    // unit is being written.
                    erased = zembo::testing::waitForFileText(byteLog, " 210\n< 13\n",
                                                             std::chrono::seconds(60));
                    ::kill(pid, SIGINT);
                });
            }
        });
    if (interrupter.joinable()) {
        interrupter.join();
    }
    EXPECT_TRUE(erased) << "the unit was never erased";
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    stopBoxes();
    const std::vector<Unit> made = units();
    const auto db = station::openDatabase("", dataDir);
    const auto records = db->records();
    ASSERT_GE(made.size(), 1u);
    ASSERT_EQ(records.size(), made.size());
    for (const Unit& u : made) {
        EXPECT_EQ(u.info["released"], true);
    }
    EXPECT_TRUE(records.back().passed) << records.back().message;
    EXPECT_EQ(serialIn(made.back().flash, "u32be"), records.back().serial.value_or(0));
    EXPECT_THAT(run.out, HasSubstr("##### PASS #####  lane 1  serial 1000  "));
    EXPECT_THAT(run.out, HasSubstr("passed 1  failed 0  total 1\n"));
    EXPECT_THAT(db->heldSerials(), IsEmpty());
}

// A box that goes silent in a station nobody watches (output to a pipe,
// a set count): the lane says so and ends after the stated time, exit 1,
// instead of waiting for good.
TEST_F(StationRun, ALostBoxEndsTheUnwatchedStation) {
    const fs::path job = writeJob("u32le");
    startBox({"--fault", "silent-after:100"});
    const ProgramRun run =
        station(job, {"--port", port(0), "--station", "S", "--count", "3", "--box-timeout", "1"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_THAT(run.err, HasSubstr("lane 1: the box does not answer; the lane ends after 1 s "
                                   "without it\n"));
    EXPECT_THAT(run.err, HasSubstr("lane 1: the box stopped answering: no answer for 1 s"));
}

// A lane's lock-out question comes in the language --lang gives the run;
// nobody at the lane answers it, so nothing is written.
TEST_F(StationRun, LanesAskInTheLanguageOfTheRun) {
    const fs::path job = writeJob("u32le");
    // RSTDISBL programmed.
    std::string text = zembo::testing::readFile(job);
    const std::string high = R"("high": "0xD9")";
    text.replace(text.find(high), high.size(), R"("high": "0x59")");
    std::ofstream(job) << text;
    const struct {
        const char* lang;
        const char* risk;
    } cases[] = {
        {"en", "RSTDISBL programmed: the reset pin becomes a port pin"},
        {"de", "RSTDISBL programmiert: der Reset-Pin wird zum Port-Pin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        boxes.clear();
        states.clear();
        startBox();
        const ProgramRun run = station(job, {"--port", port(0), "--count", "1", "--lang", c.lang});
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_THAT(run.out + run.err, HasSubstr(c.risk));
        expectNoUnitWritten();
    }
}

}  // namespace
}  // namespace zembo::e2e
