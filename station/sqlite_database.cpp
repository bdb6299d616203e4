// The embedded store: one SQLite file shared by the lanes of a station and
// by the stations of one PC. WAL lets readers go on while a lane writes;
// every change runs in a BEGIN IMMEDIATE transaction, which takes the write
// lock up front, so two allocations never read the same free number.

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/utf8_path.h"
#include "station/database.h"
#include "station/schema.h"

namespace zembo::station {

namespace {

// How long a statement waits for another connection's lock, via sqlite3_busy_timeout, before it
// fails with SQLITE_BUSY: 30 seconds.
constexpr int kBusyTimeoutMs = 30000;

// Owns one prepared statement and finalizes it in the destructor; copying is deleted so the handle
// is finalized exactly once. A failed prepare, or a failed step, becomes a DatabaseError carrying
// SQLite's message.
class Statement {
  public:
    Statement(sqlite3* db, const std::string& sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) {
            throw DatabaseError(std::string("SQLite: ") + sqlite3_errmsg(db));
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Indexes are 1-based and match the ?N numbers in the SQL, so one bound value can fill ?2 in
    // both the INSERT and the UPDATE branch of an upsert.
    Statement& bind(int i, int64_t v) {
        sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    Statement& bind(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so temporaries such as utcNow() may die at
        // the end of the bind chain, before step runs.
        sqlite3_bind_text(stmt_, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    template <typename T>
    Statement& bind(int i, const std::optional<T>& v) {
        // An empty optional binds SQL NULL; otherwise the value is widened to int64, e.g. a
        // uint8_t fuse value of 226 binds as the integer 226.
        if (v) {
            return bind(i, static_cast<int64_t>(*v));
        }
        sqlite3_bind_null(stmt_, i);
        return *this;
    }
    // True while there is a row.
    bool step() {
        // Any code other than ROW or DONE throws, e.g. busy past the timeout or a CHECK violation;
        // DONE returns false, which ends the read loops.
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc != SQLITE_DONE) {
            throw DatabaseError(std::string("SQLite: ") + sqlite3_errmsg(db_));
        }
        return false;
    }
    // Column indexes are 0-based, unlike the parameter indexes of bind.
    int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    bool isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    std::string text(int col) const {
        const auto* p = sqlite3_column_text(stmt_, col);
        // A NULL text column reads as an empty string.
        return p ? reinterpret_cast<const char*>(p) : "";
    }
    template <typename T>
    std::optional<T> optional(int col) const {
        // Checks the column type, so a NULL stays empty instead of reading as 0.
        if (isNull(col)) {
            return std::nullopt;
        }
        return static_cast<T>(integer(col));
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// A Database over one SQLite file. Every write goes through transaction(), and serial rows are
// stamped with holder_. finishUnit and serialWritten therefore only touch serials that this same
// process took.
class SqliteDatabase final : public Database {
  public:
    SqliteDatabase(const std::filesystem::path& file, const Holder& holder, MissingFile missing)
        : file_(file), holder_(holder) {
        std::error_code ec;
        // In Refuse mode, an absent file is rejected before SQLite is asked; so is one whose
        // existence cannot be checked, because exists then returns false.
        if (missing == MissingFile::Refuse && !std::filesystem::exists(file, ec)) {
            throw DatabaseError("SQLite " + utf8FromPath(file) + ": no such database file");
        }
        // Without SQLITE_OPEN_CREATE, sqlite3_open_v2 fails on a missing file instead of making an
        // empty database.
        const int create = missing == MissingFile::Create ? SQLITE_OPEN_CREATE : 0;
        const int rc = sqlite3_open_v2(utf8FromPath(file).c_str(), &db_,
                                       SQLITE_OPEN_READWRITE | create, nullptr);
        if (rc != SQLITE_OK) {
            // A failed open can still leave a handle, which carries the message and must be
            // closed; without a handle, the text comes from the result code.
            const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            throw DatabaseError("SQLite: cannot open " + utf8FromPath(file) + ": " + why);
        }
        // Set before any statement runs, so the schema transaction below waits for other lanes or
        // stations instead of failing at once.
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        try {
            enableWal();
            exec("PRAGMA synchronous=NORMAL");
            // Creating tables and checking or upgrading the version share one write transaction.
            // Two processes opening a fresh file thus cannot both insert a version row, and a
            // failed upgrade leaves the earlier tables as they were.
            transaction([&] {
                for (const std::string& sql : schemaStatements(Dialect::Sqlite)) {
                    exec(sql);
                }
                checkVersion();
            });
        } catch (...) {
            sqlite3_close(db_);
            throw;
        }
    }
    ~SqliteDatabase() override { sqlite3_close(db_); }

    // Picking the number and claiming it happen in one write transaction, so no other lane can
    // pick the same serial in between. The upsert covers a serial coming back from 'free': the row
    // becomes held by this process, and on_chip is cleared.
    uint64_t takeSerial(uint64_t first, const std::string& station, int lane) override {
        uint64_t serial = 0;
        transaction([&] {
            serial = lowestFree(first);
            Statement put(db_,
                          "INSERT INTO station_serials (serial, state, station, lane, changed_utc,"
                          " holder_machine, holder_pid, holder_started)"
                          " VALUES (?1, 'held', ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (serial) DO"
                          " UPDATE SET state = 'held', station = ?2, lane = ?3, changed_utc = ?4,"
                          " holder_machine = ?5, holder_pid = ?6, holder_started = ?7,"
                          " on_chip = 0");
            put.bind(1, static_cast<int64_t>(serial))
                .bind(2, station)
                .bind(3, int64_t{lane})
                .bind(4, utcNow())
                .bind(5, holder_.machine)
                .bind(6, holder_.pid)
                .bind(7, holder_.started);
            put.step();
        });
        return serial;
    }

    // Turns this process's hold into 'used' (pass) or 'free' (fail) and appends the unit record;
    // both happen or neither does. If this exact holder does not hold the serial, nothing is
    // written and DatabaseError is thrown. That happens, for instance, when releaseHeld freed it
    // meanwhile.
    int64_t finishUnit(const UnitRecord& r) override {
        int64_t id = 0;
        transaction([&] {
            if (r.serial) {
                Statement done(db_,
                               "UPDATE station_serials SET state = ?2, changed_utc = ?3"
                               " WHERE serial = ?1 AND state = 'held' AND holder_machine = ?4"
                               " AND holder_pid = ?5 AND holder_started = ?6");
                done.bind(1, static_cast<int64_t>(*r.serial))
                    .bind(2, std::string(r.passed ? "used" : "free"))
                    .bind(3, utcNow())
                    .bind(4, holder_.machine)
                    .bind(5, holder_.pid)
                    .bind(6, holder_.started);
                done.step();
                // sqlite3_changes counts the rows of the last UPDATE; 0 means the WHERE found no
                // hold by this holder.
                if (sqlite3_changes(db_) != 1) {
                    throw DatabaseError("serial " + std::to_string(*r.serial) +
                                        " is not held by a unit in progress here");
                }
            }
            Statement add(db_,
                          "INSERT INTO station_units (time_utc, station, operator, lane,"
                          " box_firmware, box_usb_serial, image_name, image_sha256,"
                          " target_signature, serial, fuse_low, fuse_high, fuse_ext, lock_bits,"
                          " result, message, duration_ms) VALUES"
                          " (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15,"
                          " ?16, ?17)");
            // Binds follow the column list above; ?10 to ?14 become NULL where the optional is
            // empty, e.g. for a record with no serial.
            add.bind(1, r.timeUtc)
                .bind(2, r.station)
                .bind(3, r.operatorName)
                .bind(4, int64_t{r.lane})
                .bind(5, r.boxFirmware)
                .bind(6, r.boxUsbSerial)
                .bind(7, r.imageName)
                .bind(8, r.imageSha256)
                .bind(9, r.targetSignature)
                .bind(10, r.serial)
                .bind(11, r.fuseLow)
                .bind(12, r.fuseHigh)
                .bind(13, r.fuseExt)
                .bind(14, r.lock)
                .bind(15, std::string(r.passed ? "PASS" : "FAIL"))
                .bind(16, r.message)
                .bind(17, r.durationMs);
            add.step();
            // The new row's id is read inside the transaction, before any other statement on this
            // connection could replace it.
            id = sqlite3_last_insert_rowid(db_);
        });
        return id;
    }

    // Marks a serial this process holds as written onto a chip. Once its holder is gone,
    // releaseHeld and serialsWithoutRecord then treat it as spent rather than as reusable.
    void serialWritten(uint64_t serial) override {
        transaction([&] {
            Statement mark(db_,
                           "UPDATE station_serials SET on_chip = 1 WHERE serial = ?1 AND"
                           " state = 'held' AND holder_machine = ?2 AND holder_pid = ?3 AND"
                           " holder_started = ?4");
            mark.bind(1, static_cast<int64_t>(serial))
                .bind(2, holder_.machine)
                .bind(3, holder_.pid)
                .bind(4, holder_.started);
            mark.step();
            if (sqlite3_changes(db_) != 1) {
                throw DatabaseError("serial " + std::to_string(serial) +
                                    " is not held by a unit in progress here");
            }
        });
    }

    // Cleans up holds left by processes that are gone. A serial already on a chip becomes 'used',
    // so it is never handed out twice; every other hold of that holder becomes 'free'. Holds with
    // no holder (from version 1) are freed for the given station only. Returns how many became
    // free; those kept as used are not counted.
    int64_t releaseHeld(const std::string& station) override {
        int64_t n = 0;
        transaction([&] {
            // All holders are read out before any UPDATE, so no update runs while the SELECT is
            // still stepping over rows it would change.
            std::vector<Holder> holders;
            Statement q(db_,
                        "SELECT DISTINCT holder_machine, holder_pid, holder_started"
                        " FROM station_serials WHERE state = 'held' AND holder_machine <> ''");
            while (q.step()) {
                holders.push_back({q.text(0), q.integer(1), q.text(2)});
            }
            for (const Holder& h : holders) {
                // Only a holder known to be gone loses its holds; any other state keeps them.
                if (holderState(h) != HolderState::Gone) {
                    continue;
                }
                // Must run before the 'free' update below, which would otherwise also catch the
                // on-chip rows.
                Statement keep(db_,
                               "UPDATE station_serials SET state = 'used', changed_utc = ?4"
                               " WHERE state = 'held' AND on_chip = 1 AND holder_machine = ?1"
                               " AND holder_pid = ?2 AND holder_started = ?3");
                keep.bind(1, h.machine).bind(2, h.pid).bind(3, h.started).bind(4, utcNow());
                keep.step();
                Statement free(db_,
                               "UPDATE station_serials SET state = 'free', changed_utc = ?4"
                               " WHERE state = 'held' AND holder_machine = ?1 AND holder_pid = ?2"
                               " AND holder_started = ?3");
                free.bind(1, h.machine).bind(2, h.pid).bind(3, h.started).bind(4, utcNow());
                free.step();
                // Counts only the freed rows, since sqlite3_changes reflects the latest UPDATE.
                n += sqlite3_changes(db_);
            }
            // Rows from version 1 have no holder to check, so they are freed by station name
            // alone.
            Statement free(db_,
                           "UPDATE station_serials SET state = 'free', changed_utc = ?2"
                           " WHERE state = 'held' AND holder_machine = '' AND station = ?1");
            free.bind(1, station).bind(2, utcNow());
            free.step();
            n += sqlite3_changes(db_);
        });
        return n;
    }

    UnitCounts counts() override {
        // SQLite evaluates result = 'PASS' to 1 or 0, so SUM counts rows; COALESCE turns the NULL
        // from an empty table into 0.
        Statement q(db_,
                    "SELECT COALESCE(SUM(result = 'PASS'), 0), COALESCE(SUM(result = 'FAIL'), 0)"
                    " FROM station_units");
        q.step();
        return {q.integer(0), q.integer(1)};
    }

    std::vector<UnitRecord> records() override { return selectRecords(recordsQuery()); }
    std::vector<UnitRecord> newestRecords(int count) override {
        // A negative count becomes 0, which yields no records, because recordsQuery treats a
        // negative count as all records.
        return selectRecords(recordsQuery(std::max(count, 0)));
    }

    std::vector<uint64_t> heldSerials() override { return serialsIn("held"); }
    std::vector<uint64_t> freeSerials() override { return serialsIn("free"); }

    // Serials that went out without a passed record: used serials with no PASS unit, plus on-chip
    // holds whose holder is gone. The results of the two queries are merged, so the list is sorted
    // again.
    std::vector<uint64_t> serialsWithoutRecord() override {
        std::vector<uint64_t> out;
        Statement used(db_, serialsWithoutRecordQuery());
        while (used.step()) {
            out.push_back(static_cast<uint64_t>(used.integer(0)));
        }
        Statement held(db_, heldOnChipQuery());
        while (held.step()) {
            if (holderState({held.text(1), held.integer(2), held.text(3)}) == HolderState::Gone) {
                out.push_back(static_cast<uint64_t>(held.integer(0)));
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string describe() const override { return "SQLite " + file_.string(); }

  private:
    // The records of a recordsQuery().
    std::vector<UnitRecord> selectRecords(const std::string& query) {
        // Column positions are fixed by recordsQuery; a change to its SELECT list must be matched
        // here.
        Statement q(db_, query);
        std::vector<UnitRecord> out;
        while (q.step()) {
            UnitRecord r;
            r.id = q.integer(0);
            r.timeUtc = q.text(1);
            r.station = q.text(2);
            r.operatorName = q.text(3);
            r.lane = static_cast<int>(q.integer(4));
            r.boxFirmware = q.text(5);
            r.boxUsbSerial = q.text(6);
            r.imageName = q.text(7);
            r.imageSha256 = q.text(8);
            r.targetSignature = q.text(9);
            r.serial = q.optional<uint64_t>(10);
            r.fuseLow = q.optional<uint8_t>(11);
            r.fuseHigh = q.optional<uint8_t>(12);
            r.fuseExt = q.optional<uint8_t>(13);
            r.lock = q.optional<uint8_t>(14);
            // Anything but 'PASS' reads as failed; the table's CHECK allows only PASS and FAIL.
            r.passed = q.text(15) == "PASS";
            r.message = q.text(16);
            r.durationMs = q.integer(17);
            out.push_back(std::move(r));
        }
        return out;
    }

    void exec(const std::string& sql) {
        char* error = nullptr;
        // Runs SQL that takes no parameters and whose rows are ignored. SQLite's error text is
        // copied into the message before it is freed.
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string why = error ? error : sqlite3_errmsg(db_);
            sqlite3_free(error);
            throw DatabaseError("SQLite " + file_.string() + ": " + why);
        }
    }

    // Switching to WAL needs the file to itself for a moment; a second
    // process opening a fresh file at the same time may find it busy
    // without the busy handler being asked.
    void enableWal() {
        // Only a busy file is retried, every 10 ms, for at most 302 attempts (attempt 0 through
        // 301), so roughly 3 s of sleeping.
        for (int attempt = 0;; ++attempt) {
            try {
                Statement q(db_, "PRAGMA journal_mode=WAL");
                q.step();
                if (q.text(0) != "wal") {
                    throw DatabaseError("SQLite " + file_.string() +
                                        ": cannot switch to WAL mode (journal mode " + q.text(0) +
                                        ")");
                }
                return;
            } catch (const DatabaseError&) {
                if (sqlite3_errcode(db_) != SQLITE_BUSY || attempt > 300) {
                    throw;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }

    template <typename F>
    void transaction(F&& work) {
        // BEGIN IMMEDIATE takes the write lock before work reads anything, waiting up to
        // kBusyTimeoutMs, so a read-then-write such as lowestFree cannot interleave with another
        // writer. Calls must not nest, since a second BEGIN inside work fails. Any exception rolls
        // back and is rethrown, and the result of ROLLBACK itself is ignored.
        exec("BEGIN IMMEDIATE");
        try {
            work();
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // Runs after the CREATE statements in the opening transaction. An empty station_schema means
    // the tables were just made at the current version, so only the number is written. A higher
    // number refuses the file. A lower one runs the upgrade steps first: e.g. version 1 gains the
    // three holder_* columns and on_chip, then is recorded as 3.
    void checkVersion() {
        Statement q(db_, "SELECT MAX(version) FROM station_schema");
        q.step();
        if (q.isNull(0)) {
            Statement put(db_, "INSERT INTO station_schema (version) VALUES (?1)");
            put.bind(1, int64_t{kSchemaVersion});
            put.step();
        } else if (q.integer(0) > kSchemaVersion) {
            throw DatabaseError("SQLite " + file_.string() + ": the database has version " +
                                std::to_string(q.integer(0)) + " of the tables, this program " +
                                std::to_string(kSchemaVersion));
        } else if (q.integer(0) < kSchemaVersion) {
            for (const std::string& sql :
                 upgradeStatements(static_cast<int>(q.integer(0)), Dialect::Sqlite)) {
                exec(sql);
            }
            Statement put(db_, "UPDATE station_schema SET version = ?1");
            put.bind(1, int64_t{kSchemaVersion});
            put.step();
        }
    }

    // Inside a transaction: the lowest serial >= first that was given back
    // or never taken.
    uint64_t lowestFree(uint64_t first) {
        // Compares two candidates: the lowest 'free' row at or above first, and the fresh number
        // at this series' mark. Example: first = 100, rows 100 to 104 exist with 102 free, and
        // next = 105. Here given = 102 and fresh = 105 is untaken, so 102 is returned and the mark
        // stays. With no free row, 105 would be returned and next would become 106.
        const int64_t from = static_cast<int64_t>(first);
        Statement given(db_,
                        "SELECT serial FROM station_serials WHERE state = 'free' AND serial >= ?1"
                        " ORDER BY serial LIMIT 1");
        given.bind(1, from);
        const bool anyGiven = given.step();
        Statement mark(db_, "SELECT next FROM station_series WHERE first = ?1");
        mark.bind(1, from);
        // The stored next never lowers fresh below first; with no series row, the search starts at
        // first itself.
        int64_t fresh = mark.step() ? std::max(mark.integer(0), from) : from;
        Statement taken(db_, "SELECT 1 FROM station_serials WHERE serial = ?1");
        taken.bind(1, fresh);
        if (taken.step()) {
            // Another job's numbers lie ahead: the first hole above them.
            Statement hole(db_,
                           "SELECT a.serial + 1 FROM station_serials a WHERE a.serial >= ?1 AND"
                           " NOT EXISTS (SELECT 1 FROM station_serials b WHERE b.serial ="
                           " a.serial + 1) ORDER BY a.serial LIMIT 1");
            // e.g. fresh = 105 and rows 105 to 109 exist: the first row with no successor is 109,
            // so fresh becomes 110.
            hole.bind(1, fresh);
            hole.step();
            fresh = hole.integer(0);
        }
        // A given-back number wins only when it is below the fresh one; the mark then stays where
        // it is, since fresh was not taken.
        if (anyGiven && given.integer(0) < fresh) {
            return static_cast<uint64_t>(given.integer(0));
        }
        // The mark moves past the number handed out, keeping the rule that every serial from first
        // up to below next has a row. takeSerial inserts that row in the same transaction.
        Statement advance(db_,
                          "INSERT INTO station_series (first, next) VALUES (?1, ?2)"
                          " ON CONFLICT (first) DO UPDATE SET next = ?2");
        advance.bind(1, from).bind(2, fresh + 1);
        advance.step();
        return static_cast<uint64_t>(fresh);
    }

    std::vector<uint64_t> serialsIn(const char* state) {
        Statement q(db_, "SELECT serial FROM station_serials WHERE state = ?1 ORDER BY serial");
        q.bind(1, std::string(state));
        std::vector<uint64_t> out;
        while (q.step()) {
            out.push_back(static_cast<uint64_t>(q.integer(0)));
        }
        return out;
    }

    std::filesystem::path file_;
    // Identifies this process in every hold it takes; finishUnit, serialWritten and releaseHeld
    // match rows on all three of its fields.
    Holder holder_;
    // Opened in the constructor; closed in the destructor, or in the constructor when opening
    // fails.
    sqlite3* db_ = nullptr;
};

}  // namespace

// Opens the file, creating it with MissingFile::Create, and brings its tables to kSchemaVersion
// before returning; failures surface as DatabaseError from the constructor.
std::unique_ptr<Database> openSqlite(const std::filesystem::path& file, const Holder& holder,
                                     MissingFile missing) {
    return std::make_unique<SqliteDatabase>(file, holder, missing);
}

}  // namespace zembo::station
