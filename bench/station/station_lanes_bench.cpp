// Units per hour of one station with four lanes against four virtual boxes,
// each paced at 115200 baud, for a 32 KiB image, set against four times
// the rate of one lane alone: the lanes must not slow each other (goal at
// least 0.95). And the database's share of a unit's time (goal under 1 %).
//
//     station_lanes_bench [UNITS_PER_LANE [ROUNDS]]   (default 2 and 1)
//
// Each virtual box runs in this process on real time and swaps its target
// after each unit, as an operator would; the same gap counts in both
// figures. ROUNDS alternates one and four lanes that often and takes the
// median of each, so that a passing load on the machine weighs less.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/processors.h"
#include "link/d2xx.h"
#include "operations/box_session.h"
#include "sim/in_process_port.h"
#include "station/database.h"
#include "station/job.h"
#include "station/runner.h"
#include "station/sha256.h"

namespace {

namespace fs = std::filesystem;
using namespace zembo;
using Clock = std::chrono::steady_clock;

// A database that counts the time its calls take.
class TimedDatabase : public station::Database {
    // Runs the callable, adds its steady-clock duration to seconds_ and passes its result through;
    // if the callable throws, nothing is added. Only takeSerial, finishUnit and serialWritten go
    // through here, so seconds_ covers just those three per-unit calls.
    template <typename F>
    auto timed(F f) -> decltype(f()) {
        const auto start = Clock::now();
        auto result = f();
        seconds_ += std::chrono::duration<double>(Clock::now() - start).count();
        return result;
    }

  public:
    // Takes ownership of the real database; every call is forwarded to it.
    explicit TimedDatabase(std::unique_ptr<station::Database> db) : db_(std::move(db)) {}
    uint64_t takeSerial(uint64_t first, const std::string& s, int lane) override {
        return timed([&] { return db_->takeSerial(first, s, lane); });
    }
    int64_t finishUnit(const station::UnitRecord& r) override {
        return timed([&] { return db_->finishUnit(r); });
    }
    // The wrapped call returns void, so the lambda returns 0: timed stores f()'s result in a
    // variable, which a void result would not allow.
    void serialWritten(uint64_t serial) override {
        timed([&] {
            db_->serialWritten(serial);
            return 0;
        });
    }
    // These calls are forwarded untimed and add nothing to the database share.
    int64_t releaseHeld(const std::string& s) override { return db_->releaseHeld(s); }
    station::UnitCounts counts() override { return db_->counts(); }
    std::vector<station::UnitRecord> records() override { return db_->records(); }
    std::vector<station::UnitRecord> newestRecords(int count) override {
        return db_->newestRecords(count);
    }
    std::vector<uint64_t> heldSerials() override { return db_->heldSerials(); }
    std::vector<uint64_t> freeSerials() override { return db_->freeSerials(); }
    std::vector<uint64_t> serialsWithoutRecord() override { return db_->serialsWithoutRecord(); }
    std::string describe() const override { return db_->describe(); }
    // Not synchronised; runStation gives each lane thread its own TimedDatabase and reads this on
    // that thread after run() returns.
    double seconds() const { return seconds_; }

  private:
    std::unique_ptr<station::Database> db_;
    double seconds_ = 0;
};

// What the units took.
class Tally : public station::StationObserver {
  public:
    // One Tally is shared by every lane thread in runStation, so this can be called concurrently;
    // the mutex serialises the three updates.
    void unitFinished(const station::UnitRecord& r, const station::StationCounts&) override {
        const std::lock_guard lock(mutex_);
        durationMs_ += r.durationMs;
        passed_ += r.passed ? 1 : 0;
        ++units_;
    }
    // Read without the lock; runStation calls these only after all lane threads have joined.
    int64_t durationMs() const { return durationMs_; }
    int units() const { return units_; }
    int passed() const { return passed_; }

  private:
    std::mutex mutex_;
    int64_t durationMs_ = 0;
    int units_ = 0;
    int passed_ = 0;
};

// Writes an Intel HEX file of 16-byte data records (count, address high, address low, type 0,
// data, checksum). Seed 7 makes the image the same on every run, so its SHA-256 is stable. The
// checksum is the two's complement of the low byte of the record's byte sum; a sum of 0x1A3 gives
// 0x5D.
std::string writeHex(const fs::path& file, std::size_t bytes) {
    std::mt19937 random(7);
    std::ofstream out(file);
    // For 32752 bytes the last record starts at 0x7FE0, leaving 0x7FF0 to 0x7FFF unwritten for the
    // serial.
    for (std::size_t at = 0; at < bytes; at += 16) {
        std::vector<int> rec{16, static_cast<int>((at >> 8) & 0xFF), static_cast<int>(at & 0xFF),
                             0};
        for (int i = 0; i < 16; ++i) {
            rec.push_back(static_cast<int>(random() % 255));
        }
        int sum = 0;
        char text[8];
        out << ':';
        for (const int b : rec) {
            sum += b;
            std::snprintf(text, sizeof text, "%02X", b);
            out << text;
        }
        std::snprintf(text, sizeof text, "%02X", (-sum) & 0xFF);
        out << text << '\n';
    }
    out << ":00000001FF\n";
    out.close();
    // Returns an empty string when no hash can be computed.
    return station::sha256OfFile(file).value_or("");
}

// One run of the station: wall time for all lanes, unit counts, summed unit durations, and
// database time summed over lanes.
struct Result {
    double wallSeconds = 0;
    int units = 0;
    int passed = 0;
    double unitSeconds = 0;
    double databaseSeconds = 0;
};

// Each lane count gets its own database file. The file is deleted and then created once here,
// before any thread starts, so all lanes open tables that already exist.
Result runStation(const station::StationJob& job, const fs::path& dir, int lanes, int perLane) {
    const fs::path dbFile = dir / ("station-" + std::to_string(lanes) + ".db");
    fs::remove(dbFile);
    station::openDatabase(dbFile.string(), {});
    // StationControl is given the total for the whole station, not per lane: 4 lanes × 2 units
    // gives 8.
    station::StationControl control(static_cast<int64_t>(lanes) * perLane);
    Tally observer;
    // One slot per lane; each thread writes only its own index, so no lock is needed.
    std::vector<double> dbSeconds(static_cast<std::size_t>(lanes));
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int lane = 1; lane <= lanes; ++lane) {
        // Each thread builds its own virtual box, session and database connection. Only job,
        // control, observer and the file name are shared between lanes.
        threads.emplace_back([&, lane] {
            sim::BoxConfig config;
            config.processor = kATmega328;
            config.baud = 115200;
            config.swapTargets = true;
            config.swapGapMs = 700;
            sim::InProcessBox box(config, sim::TimeKind::Real);
            ops::BoxSession session(dir, dir);
            session.settings().baud = 115200;
            session.connect(borrowSerialPort(box.port), std::make_unique<NoD2xx>());
            // A separate connection per lane to the same file, each timed on its own.
            TimedDatabase db(station::openDatabase(dbFile.string(), {}));
            ops::SilentUserPort ui;  // the lock-out question does not come up here
            station::LaneSettings settings;
            settings.lane = lane;
            settings.station = "bench";
            station::Lane runner(job, session.context(ui), session.identity(), db, control,
                                 observer, settings);
            runner.run();
            dbSeconds[static_cast<std::size_t>(lane - 1)] = db.seconds();
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    Result r;
    // Wall time includes thread start-up and box connection as well as the units themselves.
    r.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.units = observer.units();
    r.passed = observer.passed();
    // Per-unit durations summed in seconds. With four lanes overlapping, this exceeds the wall
    // time.
    r.unitSeconds = static_cast<double>(observer.durationMs()) / 1000.0;
    for (const double s : dbSeconds) {
        r.databaseSeconds += s;
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric or zero argument makes atoi return 0, which max raises to 1.
    const int perLane = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    std::string tmpl = (fs::temp_directory_path() / "zembo-lanes-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir(tmpl);
    // 32 KiB less the 16 bytes at the top where each unit's serial goes.
    const std::string sha = writeHex(dir / "app.hex", 32768 - 16);
    // The serial starts at 1000 and is written as a little-endian u32 at flash 0x7FF0, just above
    // the image. The hash ties the job to the file written above.
    std::ofstream(dir / "job.json")
        << R"({"image": "app.hex", "sha256": ")" << sha
        << R"(", "processor": "ATmega328", "verify": true,)"
        << R"( "serial": {"first": 1000, "at": "flash:0x7FF0", "form": "u32le"}})";
    const station::StationJob job =
        station::prepareStationJob(station::loadJob(dir / "job.json", [] { return 1000; }));

    std::vector<Result> ones, fours;
    // One lane and four lanes run back to back in each round, so a load on the machine tends to
    // touch both.
    for (int round = 0; round < rounds; ++round) {
        ones.push_back(runStation(job, dir, 1, perLane));
        fours.push_back(runStation(job, dir, 4, perLane));
    }
    // Sorts by wall time and returns that whole run. For an even count it takes the upper middle:
    // with 2 rounds it takes index 1, the slower run.
    const auto median = [](std::vector<Result> results) {
        std::sort(results.begin(), results.end(),
                  [](const Result& a, const Result& b) { return a.wallSeconds < b.wallSeconds; });
        return results[results.size() / 2];
    };
    const Result one = median(ones);
    const Result four = median(fours);
    // Units per hour: 2 units in 60 s gives 2 / 60 × 3600 = 120.
    const double rateOne = one.units / one.wallSeconds * 3600;
    const double rateFour = four.units / four.wallSeconds * 3600;
    std::printf("one lane:   %d units (%d passed) in %.1f s = %.0f units/h\n", one.units,
                one.passed, one.wallSeconds, rateOne);
    std::printf("four lanes: %d units (%d passed) in %.1f s = %.0f units/h\n", four.units,
                four.passed, four.wallSeconds, rateFour);
    // With one lane at 120 units/h and four lanes at 456 units/h, this prints 456 / 480 = 0.950.
    std::printf("four lanes against four times one lane: %.3f (goal >= 0.95)\n",
                rateFour / (4 * rateOne));
    double dbSeconds = 0;
    double unitSeconds = 0;
    bool allPassed = true;
    // The database share is summed over every round, not taken from the medians.
    for (const auto* results : {&ones, &fours}) {
        for (const Result& r : *results) {
            dbSeconds += r.databaseSeconds;
            unitSeconds += r.unitSeconds;
            // Only failed units affect the exit code; missing the ratio or share goal still
            // returns 0.
            allPassed = allPassed && r.passed == r.units;
        }
    }
    std::printf("database share of a unit's time: %.3f %% (goal < 1 %%)\n",
                100.0 * dbSeconds / unitSeconds);
    std::error_code ec;
    // The error_code overload makes a failed removal report through ec instead of throwing.
    fs::remove_all(dir, ec);
    return allPassed ? 0 : 1;
}
