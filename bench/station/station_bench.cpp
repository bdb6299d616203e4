// The database's share of a unit: one take, the mark that the number went
// onto the chip, and one finish, on an SQLite file
// that already holds the serials and records of many units.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "station/database.h"

namespace {

namespace fs = std::filesystem;

void BM_SqliteUnit(benchmark::State& state) {
    std::string tmpl = (fs::temp_directory_path() / "zembo-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const fs::path file = fs::path(tmpl) / "station.db";
    const int64_t units = state.range(0);
    {
        zembo::station::openDatabase(file.string(), {});  // creates the tables
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        const std::string fill =
            "WITH RECURSIVE n(x) AS (SELECT 1000 UNION ALL SELECT x + 1 FROM n WHERE x < " +
            std::to_string(999 + units) +
            ") INSERT INTO station_serials (serial, state) SELECT x, 'used' FROM n;"
            "INSERT INTO station_units (time_utc, station, operator, lane, box_firmware,"
            " box_usb_serial, image_name, image_sha256, target_signature, serial, result, message,"
            " duration_ms) SELECT '', 's', '', 1, '', '', 'app.hex', '', '', serial, 'PASS', '', 0"
            " FROM station_serials";
        sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const auto db = zembo::station::openDatabase(file.string(), {});
    zembo::station::UnitRecord r;
    r.station = "bench";
    r.imageName = "app.hex";
    bool pass = false;
    for (auto _ : state) {
        r.timeUtc = zembo::station::utcNow();
        r.serial = db->takeSerial(1000, "bench", 1);
        db->serialWritten(*r.serial);
        r.passed = pass = !pass;  // every other unit gives its number back
        db->finishUnit(r);
    }
    std::error_code ec;
    fs::remove_all(tmpl, ec);
}
BENCHMARK(BM_SqliteUnit)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
