// The serial numbers and records of the station on both databases: the
// same cases against an SQLite file and against a PostgreSQL server this
// program starts for itself.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <numeric>
#include <set>
#include <thread>

#include "station/database.h"
#include "tests/station/postgres_server.h"
#include "tests/support/temp_dir.h"

namespace zembo::station {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

testing::PostgresServer* server = nullptr;

class ServerEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        server_ = std::make_unique<testing::PostgresServer>();
        server = server_.get();
    }
    void TearDown() override {
        server = nullptr;
        server_.reset();
    }

  private:
    std::unique_ptr<testing::PostgresServer> server_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

enum class Kind { Sqlite, Postgres };

void PrintTo(Kind kind, std::ostream* out) {
    *out << (kind == Kind::Sqlite ? "SQLite" : "PostgreSQL");
}

class Databases : public ::testing::TestWithParam<Kind> {
  protected:
    void SetUp() override {
        if (GetParam() == Kind::Sqlite) {
            url_ = dir_.file("station.db");
        } else {
            ASSERT_NE(server, nullptr) << "the PostgreSQL server did not start";
            static int next = 0;
            url_ = server->createDatabase("station_" + std::to_string(::getpid()) + "_" +
                                          std::to_string(next++));
        }
    }

    std::unique_ptr<Database> open() const { return openDatabase(url_, dir_.path()); }

    // A statement run past the interface, to set up what it must cope with.
    void rawExec(const std::string& sql) const {
        if (GetParam() == Kind::Sqlite) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(url_.c_str(), &db), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
                << sqlite3_errmsg(db);
            sqlite3_close(db);
        } else {
            PGconn* conn = PQconnectdb(url_.c_str());
            PGresult* r = PQexec(conn, sql.c_str());
            EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(conn);
            PQclear(r);
            PQfinish(conn);
        }
    }

    zembo::testing::TempDir dir_;
    std::string url_;
};

UnitRecord unit(std::optional<uint64_t> serial, bool passed, const std::string& station = "s1",
                int lane = 1) {
    UnitRecord r;
    r.timeUtc = utcNow();
    r.station = station;
    r.lane = lane;
    r.serial = serial;
    r.passed = passed;
    r.message = passed ? "" : "spoiled";
    return r;
}

TEST_P(Databases, TakenSerialsGoBackOnFailureAndTheLowestFreeComesNext) {
    const auto db = open();
    const uint64_t a = db->takeSerial(1000, "s1", 1);
    const uint64_t b = db->takeSerial(1000, "s1", 2);
    const uint64_t c = db->takeSerial(1000, "s1", 3);
    EXPECT_EQ(std::vector<uint64_t>({a, b, c}), std::vector<uint64_t>({1000, 1001, 1002}));
    EXPECT_THAT(db->heldSerials(), ElementsAre(1000, 1001, 1002));

    db->finishUnit(unit(b, false));
    EXPECT_THAT(db->freeSerials(), ElementsAre(1001));
    EXPECT_EQ(db->takeSerial(1000, "s1", 2), 1001u) << "a failed unit's number is taken again";

    db->finishUnit(unit(a, true));
    db->finishUnit(unit(c, false));
    db->finishUnit(unit(1001, false));
    EXPECT_THAT(db->freeSerials(), ElementsAre(1001, 1002));
    EXPECT_EQ(db->takeSerial(1000, "s1", 1), 1001u);
    EXPECT_EQ(db->takeSerial(1000, "s1", 1), 1002u);
    EXPECT_EQ(db->takeSerial(1000, "s1", 1), 1003u);
    EXPECT_THAT(db->freeSerials(), IsEmpty());
    EXPECT_THAT(db->heldSerials(), ElementsAre(1001, 1002, 1003));

    const UnitCounts counts = db->counts();
    EXPECT_EQ(counts.passed, 1);
    EXPECT_EQ(counts.failed, 3);
}

TEST_P(Databases, FirstNumberBelowOrAboveTheUsedOnes) {
    const auto db = open();
    db->finishUnit(unit(db->takeSerial(1000, "s1", 1), true));
    db->finishUnit(unit(db->takeSerial(1000, "s1", 1), true));
    // A job starting higher leaves the numbers below alone.
    EXPECT_EQ(db->takeSerial(5000, "s1", 1), 5000u);
    // One starting lower gets its own first number; a number is never
    // handed out twice, whichever job asks.
    EXPECT_EQ(db->takeSerial(999, "s1", 1), 999u);
    EXPECT_EQ(db->takeSerial(999, "s1", 1), 1002u);
    EXPECT_EQ(db->takeSerial(1000, "s1", 1), 1003u);
    EXPECT_EQ(db->takeSerial(5000, "s1", 1), 5001u);
}

TEST_P(Databases, FinishingANumberNotHeldChangesNothing) {
    const auto db = open();
    const uint64_t s = db->takeSerial(1, "s1", 1);
    db->finishUnit(unit(s, true));
    // Passing the same number twice would put it on two units.
    EXPECT_THROW(db->finishUnit(unit(s, true)), DatabaseError);
    EXPECT_THROW(db->finishUnit(unit(77, false)), DatabaseError);
    EXPECT_EQ(db->records().size(), 1u) << "no record without its serial";
    // A unit without a serial (a job without a serial rule) is recorded.
    db->finishUnit(unit(std::nullopt, false));
    EXPECT_EQ(db->counts().total(), 2);
}

// A second station of the same name starting on the same PC (the default
// name is the host name) must not free the numbers the first one is
// programming with; once the first is gone, they come back.
TEST_P(Databases, AStartingStationFreesOnlyTheNumbersOfProgramsThatEnded) {
    int toParent[2];
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        // The first station: takes a number and stays in its unit.
        ::close(toParent[0]);
        try {
            const uint64_t s = open()->takeSerial(10, "line", 1);
            open()->takeSerial(10, "line", 2);
            if (::write(toParent[1], &s, sizeof s) != sizeof s) {
                ::_exit(1);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "first station: %s\n", e.what());
            ::_exit(1);
        }
        for (;;) {
            ::pause();
        }
    }
    ::close(toParent[1]);
    uint64_t s = 0;
    const bool told = ::read(toParent[0], &s, sizeof s) == sizeof s;
    ::close(toParent[0]);
    const auto second = open();
    const int64_t releasedWhileRunning = told ? second->releaseHeld("line") : -1;
    ::kill(first, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    ASSERT_TRUE(told) << "the first station took no number";
    EXPECT_EQ(s, 10u);
    EXPECT_EQ(releasedWhileRunning, 0);

    const uint64_t own = second->takeSerial(10, "line", 1);
    EXPECT_EQ(own, 12u);
    EXPECT_THAT(second->heldSerials(), ElementsAre(10, 11, 12));
    // The first station ended without finishing its units.
    EXPECT_EQ(second->releaseHeld("line"), 2);
    EXPECT_THAT(second->heldSerials(), ElementsAre(12));
    EXPECT_THAT(second->freeSerials(), ElementsAre(10, 11));
    EXPECT_EQ(second->takeSerial(10, "line", 1), 10u);
}

// Which holders count as gone: a process of this machine that no longer
// runs, whatever the station's name; never one that runs, nor one of
// another machine; holds from before holders were recorded by the station's
// name, as they always were.
TEST_P(Databases, HoldsOfProgramsThatAreGoneComeBack) {
    const Holder me = thisProcess();
    ASSERT_FALSE(me.started.empty()) << "the process table cannot be read";
    struct Case {
        const char* name;
        Holder holder;
        bool freed;
    };
    const Case cases[] = {
        {"this program", me, false},
        {"a program under a reused pid", {me.machine, me.pid, me.started + "0"}, true},
        {"a pid that runs nothing", {me.machine, 999999999, me.started}, true},
        {"another machine's program", {"elsewhere " + me.machine, 1, "x 1"}, false},
    };
    {
        const auto db = open();
        rawExec(
            "INSERT INTO station_serials (serial, state, station, lane) VALUES"
            " (100, 'held', 'line', 1), (101, 'held', 'other', 1)");
    }
    std::vector<std::unique_ptr<Database>> holders;
    for (const Case& c : cases) {
        holders.push_back(openDatabase(url_, dir_.path(), c.holder));
        holders.back()->takeSerial(10, "line", 1);
    }
    const auto station = open();
    EXPECT_EQ(station->releaseHeld("line"), 3);
    std::vector<uint64_t> stillHeld = {101};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const uint64_t s = 10 + i;
        const auto held = station->heldSerials();
        EXPECT_EQ(std::find(held.begin(), held.end(), s) == held.end(), cases[i].freed);
        if (!cases[i].freed) {
            stillHeld.push_back(s);
        }
    }
    std::sort(stillHeld.begin(), stillHeld.end());
    EXPECT_EQ(station->heldSerials(), stillHeld);
    EXPECT_THAT(station->freeSerials(), ElementsAre(11, 12, 100));

    // A program taken for gone that was not: the number it held has gone
    // to another unit, so it cannot consume it as well.
    EXPECT_EQ(station->takeSerial(10, "line", 1), 11u);
    EXPECT_THROW(holders[1]->finishUnit(unit(11, true)), DatabaseError);
    EXPECT_THROW(station->finishUnit(unit(13, true)), DatabaseError) << "another program's number";
    station->finishUnit(unit(11, true));
    holders[0]->finishUnit(unit(10, true));
    EXPECT_EQ(station->records().size(), 2u);
}

// A serial on a chip whose unit never got its record (the save failed, the
// program ended) is used without a record: never handed out again, and
// listed until someone settles it. One taken but not yet written goes back.
TEST_P(Databases, ASerialOnAChipWithoutARecordIsNeverHandedOutAgain) {
    Holder gone = thisProcess();
    gone.pid = 999999999;
    {
        const auto ended = openDatabase(url_, dir_.path(), gone);
        EXPECT_EQ(ended->takeSerial(10, "line", 1), 10u);
        EXPECT_EQ(ended->takeSerial(10, "line", 1), 11u);
        ended->serialWritten(10);
        EXPECT_THROW(ended->serialWritten(12), DatabaseError) << "a number nobody holds";
    }
    const auto station = open();
    EXPECT_THROW(station->serialWritten(10), DatabaseError) << "another program's number";
    EXPECT_THAT(station->serialsWithoutRecord(), ElementsAre(10));
    EXPECT_EQ(station->releaseHeld("line"), 1);
    EXPECT_THAT(station->freeSerials(), ElementsAre(11));
    EXPECT_THAT(station->heldSerials(), IsEmpty());
    EXPECT_THAT(station->serialsWithoutRecord(), ElementsAre(10));
    EXPECT_EQ(station->takeSerial(10, "line", 1), 11u);
    EXPECT_EQ(station->takeSerial(10, "line", 1), 12u);
    // A passed unit's number has its record.
    station->serialWritten(12);
    station->finishUnit(unit(12, true, "line"));
    EXPECT_THAT(station->serialsWithoutRecord(), ElementsAre(10));
}

// A database a station of the previous version made: its tables are
// brought up to date in place, its numbers and holds kept.
TEST_P(Databases, TablesOfTheFirstVersionAreUpgradedInPlace) {
    rawExec(
        "CREATE TABLE station_schema (version INTEGER NOT NULL);"
        "INSERT INTO station_schema (version) VALUES (1);"
        "CREATE TABLE station_serials (serial BIGINT PRIMARY KEY,"
        " state TEXT NOT NULL CHECK (state IN ('held', 'used', 'free')),"
        " station TEXT NOT NULL DEFAULT '', lane INTEGER NOT NULL DEFAULT 0,"
        " changed_utc TEXT NOT NULL DEFAULT '');"
        "INSERT INTO station_serials VALUES (1000, 'used', 'line', 1, ''),"
        " (1001, 'held', 'line', 2, ''), (1002, 'held', 'other', 1, '')");
    {
        const auto db = open();
        EXPECT_THAT(db->heldSerials(), ElementsAre(1001, 1002));
        EXPECT_EQ(db->releaseHeld("line"), 1);
        EXPECT_EQ(db->takeSerial(1000, "line", 1), 1001u);
        EXPECT_EQ(db->takeSerial(1000, "line", 1), 1003u);
        db->finishUnit(unit(1001, true, "line"));
    }
    // Opened again, the tables are not upgraded twice.
    const auto db = open();
    EXPECT_THAT(db->heldSerials(), ElementsAre(1002, 1003));
    EXPECT_EQ(db->records().size(), 1u);
}

TEST_P(Databases, RecordsKeepEveryField) {
    {
        const auto db = open();
        UnitRecord r;
        r.timeUtc = "2026-12-16T19:36:26Z";
        r.station = "Linie 2 \"Süd\"";
        r.operatorName = "O'Brien";
        r.lane = 3;
        r.boxFirmware = "3.04";
        r.boxUsbSerial = "ZB0042";
        r.imageName = "app.hex";
        r.imageSha256 = std::string(64, 'a');
        r.targetSignature = "1E 95 0F";
        r.serial = db->takeSerial(4294967295u, "x", 3);
        r.fuseLow = 0xE2;
        r.fuseHigh = 0x00;
        r.lock = 0xFC;
        r.passed = true;
        r.message = "ok; all verified";
        r.durationMs = 12345;
        EXPECT_GT(db->finishUnit(r), 0);
        db->finishUnit(unit(std::nullopt, false));
    }
    const auto db = open();  // what a second program reads
    const auto records = db->records();
    ASSERT_EQ(records.size(), 2u);
    const UnitRecord& r = records[0];
    EXPECT_EQ(r.timeUtc, "2026-12-16T19:36:26Z");
    EXPECT_EQ(r.station, "Linie 2 \"Süd\"");
    EXPECT_EQ(r.operatorName, "O'Brien");
    EXPECT_EQ(r.lane, 3);
    EXPECT_EQ(r.boxFirmware, "3.04");
    EXPECT_EQ(r.boxUsbSerial, "ZB0042");
    EXPECT_EQ(r.imageName, "app.hex");
    EXPECT_EQ(r.imageSha256, std::string(64, 'a'));
    EXPECT_EQ(r.targetSignature, "1E 95 0F");
    EXPECT_EQ(r.serial, 4294967295u);
    EXPECT_EQ(r.fuseLow, 0xE2);
    EXPECT_EQ(r.fuseHigh, 0x00);
    EXPECT_EQ(r.fuseExt, std::nullopt);
    EXPECT_EQ(r.lock, 0xFC);
    EXPECT_TRUE(r.passed);
    EXPECT_EQ(r.message, "ok; all verified");
    EXPECT_EQ(r.durationMs, 12345);
    EXPECT_LT(r.id, records[1].id);
    EXPECT_EQ(records[1].serial, std::nullopt);
    EXPECT_FALSE(records[1].passed);
    EXPECT_EQ(records[1].message, "spoiled");
}

// A window shows the newest records of a database that may hold years of
// them; they come oldest first, like all of them do.
TEST_P(Databases, NewestRecordsAreTheLastOnesOldestFirst) {
    const auto db = open();
    for (const char* mark : {"1", "2", "3", "4", "5"}) {
        UnitRecord r = unit(std::nullopt, false);
        r.message = mark;
        db->finishUnit(r);
    }
    const auto messages = [&](int count) {
        std::vector<std::string> out;
        for (const UnitRecord& r : db->newestRecords(count)) {
            out.push_back(r.message);
        }
        return out;
    };
    EXPECT_THAT(messages(3), ElementsAre("3", "4", "5"));
    EXPECT_THAT(messages(5), ElementsAre("1", "2", "3", "4", "5"));
    EXPECT_THAT(messages(50), ElementsAre("1", "2", "3", "4", "5"));
    EXPECT_THAT(messages(0), IsEmpty());
}

TEST_P(Databases, TablesOfALaterVersionAreRefused) {
    open();
    rawExec("UPDATE station_schema SET version = 99");
    try {
        open();
        FAIL() << "opened tables of a later version";
    } catch (const DatabaseError& e) {
        EXPECT_THAT(e.what(), HasSubstr("version 99 of the tables, this program 3"));
    }
}

// Every lane a thread with its own connection, and two more processes with
// two lanes each, all taking from the same database; every third unit of a
// lane fails.
TEST_P(Databases, LanesAndProcessesNeverShareANumberAndLeaveNoGaps) {
    constexpr uint64_t kFirst = 1000;
    constexpr int kUnits = 24;
    const auto runLane = [&](const std::string& station, int lane) {
        const auto db = open();
        for (int i = 0; i < kUnits; ++i) {
            const uint64_t s = db->takeSerial(kFirst, station, lane);
            UnitRecord r = unit(s, i % 3 != 1, station, lane);
            db->finishUnit(r);
        }
    };
    std::vector<pid_t> children;
    for (const char* station : {"p1", "p2"}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int rc = 0;
            try {
                std::thread other([&] { runLane(station, 2); });
                runLane(station, 1);
                other.join();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s: %s\n", station, e.what());
                rc = 1;
            }
            ::_exit(rc);
        }
        children.push_back(pid);
    }
    std::vector<std::thread> lanes;
    std::atomic<int> failures{0};
    for (int lane = 1; lane <= 3; ++lane) {
        lanes.emplace_back([&, lane] {
            try {
                runLane("main", lane);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "lane " << lane << ": " << e.what();
                ++failures;
            }
        });
    }
    for (auto& t : lanes) {
        t.join();
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a process's lanes failed";
    }
    ASSERT_EQ(failures, 0);

    const auto db = open();
    constexpr int kLanes = 3 + 2 * 2;
    const auto records = db->records();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kLanes * kUnits));
    std::vector<uint64_t> passed;
    for (const UnitRecord& r : records) {
        ASSERT_TRUE(r.serial.has_value());
        if (r.passed) {
            passed.push_back(*r.serial);
        }
    }
    std::sort(passed.begin(), passed.end());
    EXPECT_EQ(std::adjacent_find(passed.begin(), passed.end()), passed.end())
        << "a number on two passed units";
    EXPECT_THAT(db->heldSerials(), IsEmpty());

    // Numbers given back by the last failures wait for the next units,
    // lowest first; taking them closes every gap.
    for (std::vector<uint64_t> free = db->freeSerials(); !free.empty(); free = db->freeSerials()) {
        const uint64_t s = db->takeSerial(kFirst, "drain", 1);
        ASSERT_EQ(s, free.front());
        db->finishUnit(unit(s, true, "drain"));
        passed.push_back(s);
    }
    std::sort(passed.begin(), passed.end());
    std::vector<uint64_t> expected(passed.size());
    std::iota(expected.begin(), expected.end(), kFirst);
    EXPECT_EQ(passed, expected);
    EXPECT_EQ(db->takeSerial(kFirst, "drain", 1), kFirst + passed.size());
}

INSTANTIATE_TEST_SUITE_P(Both, Databases, ::testing::Values(Kind::Sqlite, Kind::Postgres),
                         [](const auto& test) {
                             return test.param == Kind::Sqlite ? "Sqlite" : "Postgres";
                         });

// Readers of the record (a report while lanes run) must not stop the lanes.
TEST(SqliteFile, IsKeptInWalMode) {
    zembo::testing::TempDir dir;
    openDatabase("", dir.path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("station.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &q, nullptr);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), "wal");
    sqlite3_finalize(q);
    sqlite3_close(db);
}

TEST(DatabaseReach, UnreachableSqliteFileNamesTheFile) {
    zembo::testing::TempDir dir;
    const std::string file = dir.file("no/such/folder/station.db");
    try {
        openDatabase(file, dir.path());
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_THAT(e.what(), HasSubstr("SQLite: cannot open " + file + ": unable to open"));
    }
}

TEST(DatabaseReach, ServerMessageReachesTheStationWithoutThePassword) {
    ASSERT_NE(server, nullptr);
    const std::string url =
        "postgresql://station:Pa55-w0rd@/nope?host=" + server->socketDir().string() +
        "&password=Pa55-w0rd";
    try {
        openDatabase(url, {});
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_THAT(e.what(), HasSubstr("database \"nope\" does not exist"));
        EXPECT_THAT(e.what(), HasSubstr("postgresql://station:***@/nope"));
        EXPECT_THAT(e.what(), Not(HasSubstr("Pa55-w0rd")));
    }
}

TEST(DatabaseReach, UnknownSchemeIsRefusedWithoutThePassword) {
    try {
        openDatabase("mysql://u:Pa55-w0rd@db/x", {});
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_THAT(e.what(), HasSubstr("mysql://u:***@db/x"));
    }
}

// A server that stops answering fails the statement within the limit
// instead of holding the station for good; the next statement connects
// anew. Here another connection's lock holds every statement on the table.
TEST(PostgresLimits, AStatementTheServerDoesNotAnswerFailsWithinTheLimit) {
    ASSERT_NE(server, nullptr);
    const std::string url = server->createDatabase("limits_" + std::to_string(::getpid()));
    const auto db = openPostgres(url, thisProcess(), {2, 300});
    PGconn* blocker = PQconnectdb(url.c_str());
    PGresult* locked =
        PQexec(blocker, "BEGIN; LOCK TABLE station_serials IN ACCESS EXCLUSIVE MODE");
    ASSERT_EQ(PQresultStatus(locked), PGRES_COMMAND_OK) << PQerrorMessage(blocker);
    PQclear(locked);
    const auto start = std::chrono::steady_clock::now();
    try {
        db->takeSerial(1, "line", 1);
        FAIL() << "a serial while the table is locked";
    } catch (const DatabaseError& e) {
        EXPECT_THAT(e.what(), HasSubstr("the server did not answer within 300 ms"));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    PQfinish(blocker);
    EXPECT_EQ(db->takeSerial(1, "line", 1), 1u);
}

// A server that takes the connection but never answers (frozen, or not a
// PostgreSQL server at all) fails the open within the connect limit.
TEST(PostgresLimits, AServerThatNeverAnswersFailsTheConnect) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url =
        "postgresql://station:Secret-9@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
        "/line";
    const auto start = std::chrono::steady_clock::now();
    try {
        openPostgres(url, thisProcess(), {2, 300});
        FAIL() << "connected to a socket that never answers";
    } catch (const DatabaseError& e) {
        EXPECT_THAT(e.what(), HasSubstr("postgresql://station:***@127.0.0.1:"));
        EXPECT_THAT(e.what(), Not(HasSubstr("Secret-9")));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ::close(listener);
}

// libpq reads the address: the keyword form is a server, never a file of
// that name; what it cannot read is refused, never created.
TEST(DatabaseReach, KeywordAddressesGoToTheServer) {
    ASSERT_NE(server, nullptr);
    const std::string name = "keywords_" + std::to_string(::getpid());
    server->createDatabase(name);
    zembo::testing::TempDir dir;
    const auto db = openDatabase(
        "host=" + server->socketDir().string() + " dbname=" + name + " user=station", dir.path());
    EXPECT_THAT(db->describe(), ::testing::StartsWith("PostgreSQL host="));
    EXPECT_EQ(db->takeSerial(5, "line", 1), 5u);
    EXPECT_THROW(openDatabase("user=station dbname", dir.path()), DatabaseError);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace zembo::station
