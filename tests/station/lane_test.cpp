// A station lane against the virtual box in this process, on virtual time:
// what one unit gets on the chip and in its record, and what a lane refuses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/processors.h"
#include "operations/box_session.h"
#include "sim/in_process_port.h"
#include "station/database.h"
#include "station/job.h"
#include "station/runner.h"
#include "station/sha256.h"
#include "tests/support/recording_user_port.h"
#include "tests/support/temp_dir.h"

namespace zembo::station {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class VirtualClock : public LinkClock {
  public:
    explicit VirtualClock(sim::ManualClock& clock) : clock_(clock) {}
    void sleepMs(int ms) override { clock_.advance(sim::millis(ms)); }
    int64_t nowMs() override { return clock_.now() / sim::kMicrosPerMs; }

  private:
    sim::ManualClock& clock_;
};

// One box with its own session, as a lane has it.
struct Box {
    explicit Box(const fs::path& dir, const sim::BoxConfig& config = {})
        : box(config, sim::TimeKind::Virtual), clock(*box.manualClock()), session(dir, dir) {
        session.state().BAUD = 115200;
        session.connect(borrowSerialPort(box.port), nullptr, &clock);
    }
    sim::InProcessBox box;
    VirtualClock clock;
    ops::BoxSession session;
    zembo::testing::RecordingUserPort ui;

    sim::AvrTarget& target() { return box.model.target(); }
};

struct Seen : StationObserver {
    std::vector<std::optional<uint64_t>> started;
    std::vector<UnitRecord> finished;
    void unitStarted(int, const std::string&, const std::optional<uint64_t>& serial) override {
        started.push_back(serial);
    }
    void unitFinished(const UnitRecord& r, const StationCounts&) override { finished.push_back(r); }
};

// 1 KiB of program from address 0, no byte 0xFF.
Bytes program() {
    Bytes bytes(1024);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>((i * 7 + 3) % 251);
    }
    return bytes;
}

class LaneTest : public ::testing::Test {
  protected:
    // The job: app.hex holding program(), the keys given in `rest`.
    StationJob job(const std::string& rest) {
        const fs::path hex = dir.path() / "app.hex";
        {
            std::ofstream out(hex);
            const Bytes bytes = program();
            for (std::size_t at = 0; at < bytes.size(); at += 16) {
                int sum = 16 + static_cast<int>(at >> 8) + static_cast<int>(at & 0xFF);
                char text[16];
                std::snprintf(text, sizeof text, ":10%04X00", static_cast<unsigned>(at));
                out << text;
                for (std::size_t i = 0; i < 16; ++i) {
                    sum += bytes[at + i];
                    std::snprintf(text, sizeof text, "%02X", bytes[at + i]);
                    out << text;
                }
                std::snprintf(text, sizeof text, "%02X\n", (-sum) & 0xFF);
                out << text;
            }
            out << ":00000001FF\n";
        }
        sha = sha256OfFile(hex).value();
        std::ofstream(dir.path() / "job.json")
            << R"({"image": "app.hex", "sha256": ")" << sha << R"(", "processor": "ATmega328")"
            << (rest.empty() ? "" : ", ") << rest << "}";
        return prepareStationJob(loadJob(dir.path() / "job.json", [] { return 1u; }));
    }

    LaneEnd run(Box& box, const StationJob& j, StationControl& control, Seen& seen) {
        Lane lane(j, box.session.context(box.ui), *db, control, seen, settings);
        const LaneEnd end = lane.run();
        laneMessage = lane.message();
        return end;
    }

    zembo::testing::TempDir dir;
    std::unique_ptr<Database> db = openSqlite(dir.path() / "station.db");
    LaneSettings settings{2, "line-1", "Alice", "", 330};
    std::string sha;
    std::string laneMessage;
};

TEST_F(LaneTest, OneUnitGetsImageSerialFusesLockAndARecordOfAll) {
    const StationJob j =
        job(R"("fuses": {"low": "0xE2", "high": "0xD1", "ext": "0xFD"},)"
            R"( "lock": "0xFC",)"
            R"( "serial": {"first": 1000, "at": "flash:0x0400", "form": "u32be"})");
    Box box(dir.path());
    box.session.state().PROZTYP = ATMEGA8;  // the window's own choice
    StationControl control(1);
    Seen seen;
    EXPECT_EQ(run(box, j, control, seen), LaneEnd::LimitReached);
    EXPECT_EQ(box.session.state().PROZTYP, ATMEGA8);

    const Bytes flash = box.target().flash();
    const Bytes image = program();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_THAT(Bytes(flash.begin() + 0x400, flash.begin() + 0x408),
                ElementsAre(0x00, 0x00, 0x03, 0xE8, 0xFF, 0xFF, 0xFF, 0xFF));
    EXPECT_EQ(box.target().fuseLow, 0xE2);
    EXPECT_EQ(box.target().fuseHigh, 0xD1);
    EXPECT_EQ(box.target().fuseExt, 0xFD);
    EXPECT_EQ(box.target().lock & 0x3F, 0x3C);
    // The unit runs when the lane leaves it.
    EXPECT_FALSE(box.box.model.targetInProgrammingMode());

    ASSERT_EQ(seen.finished.size(), 1u);
    EXPECT_THAT(seen.started, ElementsAre(std::optional<uint64_t>(1000)));
    const std::vector<UnitRecord> records = db->records();
    ASSERT_EQ(records.size(), 1u);
    const UnitRecord& r = records[0];
    EXPECT_EQ(r.id, seen.finished[0].id);
    EXPECT_TRUE(r.passed) << r.message;
    EXPECT_EQ(r.serial, 1000u);
    EXPECT_EQ(r.station, "line-1");
    EXPECT_EQ(r.operatorName, "Alice");
    EXPECT_EQ(r.lane, 2);
    EXPECT_EQ(r.boxFirmware, "30");
    EXPECT_EQ(r.imageName, "app.hex");
    EXPECT_EQ(r.imageSha256, sha);
    EXPECT_EQ(r.targetSignature, "1E 95 14");
    EXPECT_EQ(r.fuseLow, 0xE2);
    EXPECT_EQ(r.fuseHigh, 0xD1);
    EXPECT_EQ(r.fuseExt, 0xFD);
    ASSERT_TRUE(r.lock.has_value());
    EXPECT_EQ(*r.lock, box.target().lock);
    EXPECT_GT(r.durationMs, 0);
    EXPECT_THAT(r.timeUtc, ::testing::MatchesRegex("20[0-9-]+T[0-9:]+Z"));
    EXPECT_THAT(db->heldSerials(), IsEmpty());
    EXPECT_EQ(control.counts().passed, 1);
}

TEST_F(LaneTest, EepromSerialGoesToItsAddressAndTheFlashKeepsTheImage) {
    const StationJob j =
        job(R"("serial": {"first": 4711, "at": "eeprom:0x0010", "form": "ascii:6"})");
    Box box(dir.path());
    // EESAVE keeps the EEPROM through the erase; the bytes below the serial
    // then keep what they hold.
    box.target().fuseHigh = 0xD1;
    box.target().eeprom()[0x02] = 0x42;
    StationControl control(1);
    Seen seen;
    EXPECT_EQ(run(box, j, control, seen), LaneEnd::LimitReached);
    const Bytes& eeprom = box.target().eeprom();
    EXPECT_EQ(std::string(eeprom.begin() + 0x10, eeprom.begin() + 0x16), "004711");
    EXPECT_EQ(eeprom[0x16], 0xFF);
    EXPECT_EQ(eeprom[0x02], 0x42);
    const Bytes image = program();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), box.target().flash().begin()));
    EXPECT_EQ(box.target().flash()[0x400], 0xFF);
    ASSERT_EQ(db->records().size(), 1u);
    EXPECT_TRUE(db->records()[0].passed) << db->records()[0].message;
    EXPECT_EQ(db->records()[0].serial, 4711u);
}

// A unit the lane must not touch: nothing is written to it, its record says
// why, and a serial it took goes back.
TEST_F(LaneTest, RefusedUnitsKeepTheirChipAndGiveTheSerialBack) {
    struct Case {
        const char* name;
        int32_t processor;
        std::string fuses;
        std::deque<bool> answers;
        const char* message;
        LaneEnd end;
        std::optional<uint64_t> serial;
    };
    const Case cases[] = {
        {"other processor",
         ATMEGA8,
         "",
         {},
         "wrong processor: the target is",
         LaneEnd::LimitReached,
         std::nullopt},
        {"lock-out refused",
         ATMEGA328,
         R"("fuses": {"high": "0x59"}, )",
         {false},
         "refused: the fuses would lock the box out of the target (RSTDISBL)",
         LaneEnd::JobProblem,
         1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db = openSqlite(dir.path() / (std::string(c.name) + ".db"));
        const StationJob j =
            job(c.fuses + R"("serial": {"first": 1000, "at": "flash:0x0400", "form": "u16le"})");
        sim::BoxConfig config;
        config.processor = c.processor;
        Box box(dir.path(), config);
        box.ui.answers = c.answers;
        const Bytes flashBefore = box.target().flash();
        const uint8_t highBefore = box.target().fuseHigh;
        StationControl control(1);
        Seen seen;
        EXPECT_EQ(run(box, j, control, seen), c.end);
        EXPECT_EQ(box.target().flash(), flashBefore);
        EXPECT_EQ(box.target().fuseHigh, highBefore);
        const auto records = db->records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_FALSE(records[0].passed);
        EXPECT_THAT(records[0].message, HasSubstr(c.message));
        EXPECT_EQ(records[0].serial, c.serial);
        EXPECT_THAT(db->heldSerials(), IsEmpty());
        if (c.end == LaneEnd::JobProblem) {
            EXPECT_EQ(laneMessage, records[0].message);
        }
        EXPECT_EQ(control.counts().failed, 1);
    }
}

TEST_F(LaneTest, LockOutAnsweredYesWritesTheFuses) {
    const StationJob j = job(R"("fuses": {"high": "0x59"})");
    Box box(dir.path());
    box.ui.answers = {true};
    StationControl control(1);
    Seen seen;
    EXPECT_EQ(run(box, j, control, seen), LaneEnd::LimitReached);
    EXPECT_EQ(box.target().fuseHigh, 0x59);
    ASSERT_EQ(db->records().size(), 1u);
    EXPECT_TRUE(db->records()[0].passed) << db->records()[0].message;
    EXPECT_FALSE(db->records()[0].serial.has_value());
}

TEST_F(LaneTest, NoBoxOrAStopBeforeATargetLeavesNoRecord) {
    const StationJob j = job("");
    {
        sim::BoxConfig config;
        config.faults = {{sim::FaultKind::Silent, 0}};
        Box box(dir.path(), config);
        StationControl control;
        Seen seen;
        EXPECT_EQ(run(box, j, control, seen), LaneEnd::NoBox);
        EXPECT_EQ(laneMessage, "the box does not answer");
    }
    {
        sim::BoxConfig config;
        config.targetPresent = false;
        Box box(dir.path(), config);
        StationControl control;
        // The operator stops the station while the lane waits for a target.
        struct StopWhileWaiting : Seen {
            StationControl* control = nullptr;
            void laneStatus(int, const std::string& text) override {
                if (text == "waiting for a target") {
                    control->requestStop();
                }
            }
        } seen;
        seen.control = &control;
        EXPECT_EQ(run(box, j, control, seen), LaneEnd::Stopped);
    }
    EXPECT_THAT(db->records(), IsEmpty());
}

// Two lanes on two boxes share one limit and one database: exactly the
// limit's units, each with its own serial.
TEST_F(LaneTest, LanesOnThreadsShareTheLimitAndTheSerials) {
    const StationJob j = job(R"("serial": {"first": 1000, "at": "flash:0x0400", "form": "u32le"})");
    StationControl control(2);
    std::vector<std::thread> threads;
    std::atomic<int> limitEnds{0};
    for (int lane = 1; lane <= 2; ++lane) {
        threads.emplace_back([&, lane] {
            Box box(dir.path());
            auto own = openSqlite(dir.path() / "station.db");
            Seen seen;
            LaneSettings s = settings;
            s.lane = lane;
            Lane runner(j, box.session.context(box.ui), *own, control, seen, s);
            limitEnds += runner.run() == LaneEnd::LimitReached ? 1 : 0;
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(limitEnds, 2);
    const auto records = db->records();
    ASSERT_EQ(records.size(), 2u);
    std::set<uint64_t> serials;
    std::set<int> lanes;
    for (const UnitRecord& r : records) {
        EXPECT_TRUE(r.passed) << r.message;
        serials.insert(r.serial.value_or(0));
        lanes.insert(r.lane);
    }
    EXPECT_THAT(serials, ElementsAre(1000u, 1001u));
    EXPECT_THAT(lanes, ElementsAre(1, 2));
}

TEST(StationControlTest, ClaimsNeverExceedTheLimitAcrossThreads) {
    StationControl control(100);
    std::atomic<int> claimed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            while (control.claimUnit()) {
                ++claimed;
                control.unitDone(claimed % 2 == 0);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(claimed, 100);
    EXPECT_TRUE(control.allClaimed());
    EXPECT_EQ(control.counts().total(), 100);

    StationControl stopped;
    EXPECT_TRUE(stopped.claimUnit());
    stopped.requestStop();
    EXPECT_FALSE(stopped.claimUnit());
    EXPECT_FALSE(stopped.allClaimed());
}

}  // namespace
}  // namespace zembo::station
