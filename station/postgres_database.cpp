// A line of stations on one PostgreSQL server. Every change is one
// transaction; a given-back serial is claimed with FOR UPDATE SKIP LOCKED,
// so two stations never wait on, nor share, the same row, and a number
// never taken before is claimed by inserting it, which the primary key
// makes unique (a station that loses that race simply tries again).

#include <algorithm>
#include <functional>
#include <optional>

#include "station/database.h"
#include "station/libpq_api.h"
#include "station/schema.h"
#include "station/socket_wait.h"

namespace zembo::station {

namespace {

// Serialises the creation of the tables between stations starting at once.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7316554102)";

using Param = std::optional<std::string>;

// Owns one PGresult and clears it on destruction; move-only, so each result is cleared once, and a
// moved-from Result holds null.
class Result {
  public:
    Result(const LibPq& pq, PGresult* r) : pq_(pq), r_(r) {}
    ~Result() { pq_.PQclear(r_); }
    Result(Result&& o) noexcept : pq_(o.pq_), r_(o.r_) { o.r_ = nullptr; }
    // Clears the result held before taking the other's; the self-check keeps a self-move from
    // clearing the result it would keep.
    Result& operator=(Result&& o) noexcept {
        if (this != &o) {
            pq_.PQclear(r_);
            r_ = o.r_;
            o.r_ = nullptr;
        }
        return *this;
    }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    int rows() const { return pq_.PQntuples(r_); }
    bool isNull(int row, int col) const { return pq_.PQgetisnull(r_, row, col) != 0; }
    std::string text(int row, int col) const { return pq_.PQgetvalue(r_, row, col); }
    // libpq gives a NULL field as empty text, which stoll would reject, so nullable columns are
    // read through optional.
    int64_t integer(int row, int col) const { return std::stoll(text(row, col)); }
    template <typename T>
    std::optional<T> optional(int row, int col) const {
        if (isNull(row, col)) {
            return std::nullopt;
        }
        // Reads through int64_t, so a fuse byte stored as 255 comes back as uint8_t 255.
        return static_cast<T>(integer(row, col));
    }
    PGresult* raw() const { return r_; }
    // PQcmdTuples gives the affected row count as text, empty for statements that have none: "1"
    // after an UPDATE of one row reads as 1, empty text as 0.
    int64_t changed() const {
        const char* n = pq_.PQcmdTuples(r_);
        return n && *n ? std::stoll(n) : 0;
    }

  private:
    const LibPq& pq_;
    PGresult* r_;
};

// A missing value becomes a null parameter pointer in run, that is SQL NULL; a present one becomes
// its decimal text, e.g. a fuse byte 0x62 becomes "98".
template <typename T>
Param param(const std::optional<T>& v) {
    return v ? Param(std::to_string(static_cast<int64_t>(*v))) : std::nullopt;
}

class PostgresDatabase final : public Database {
  public:
    // Opens the connection, then in one transaction creates any missing tables and brings the
    // schema version to kSchemaVersion. A constructor that throws runs no destructor, so the catch
    // closes the connection itself before rethrowing.
    PostgresDatabase(const std::string& url, const Holder& holder, const PostgresLimits& limits)
        : url_(url), holder_(holder), limits_(limits), pq_(loadLibPq(url)) {
        connect();
        try {
            transaction([&] {
                // The transaction-scoped advisory lock is held until COMMIT or ROLLBACK, so a
                // second station starting at once waits here until the first has created the
                // tables and written the version.
                run(kSchemaLock);
                for (const std::string& sql : schemaStatements(Dialect::Postgres)) {
                    run(sql);
                }
                const Result v = run("SELECT MAX(version) FROM station_schema");
                // MAX over an empty table is NULL: a new database, whose version is recorded.
                if (v.isNull(0, 0)) {
                    run("INSERT INTO station_schema (version) VALUES ($1)",
                        {std::to_string(kSchemaVersion)});
                } else if (v.integer(0, 0) > kSchemaVersion) {
                    // Tables newer than this program are left untouched: the throw rolls the
                    // transaction back.
                    throw DatabaseError(describe() + ": the database has version " + v.text(0, 0) +
                                        " of the tables, this program " +
                                        std::to_string(kSchemaVersion));
                } else if (v.integer(0, 0) < kSchemaVersion) {
                    // E.g. database at 3, program at 5: the statements from version 3 on are run,
                    // then the version row is set to 5, all in the same transaction.
                    for (const std::string& sql :
                         upgradeStatements(static_cast<int>(v.integer(0, 0)), Dialect::Postgres)) {
                        run(sql);
                    }
                    run("UPDATE station_schema SET version = $1", {std::to_string(kSchemaVersion)});
                }
                return true;
            });
        } catch (...) {
            disconnect();
            throw;
        }
    }
    ~PostgresDatabase() override { disconnect(); }

    // Repeats whole transactions until one commits a serial: each try first takes the lowest
    // given-back number, else inserts the lowest never-taken one.
    uint64_t takeSerial(uint64_t first, const std::string& station, int lane) override {
        const std::string from = std::to_string(first);
        const std::string laneText = std::to_string(lane);
        uint64_t serial = 0;
        for (;;) {
            const bool got = transaction([&] {
                // SKIP LOCKED passes over free rows that another station's open transaction has
                // locked, instead of waiting for it.
                const Result given =
                    run("SELECT serial FROM station_serials WHERE state = 'free' AND serial >= $1"
                        " ORDER BY serial LIMIT 1 FOR UPDATE SKIP LOCKED",
                        {from});
                // A free row is taken only below the job's lowest never-taken number. E.g. first
                // 1000, mark at 1003: a free 1001 is reused, but with only 1005 free, 1003 is
                // inserted instead.
                if (given.rows() > 0 &&
                    static_cast<uint64_t>(given.integer(0, 0)) < lowestUnused(first, false)) {
                    serial = static_cast<uint64_t>(given.integer(0, 0));
                    run("UPDATE station_serials SET state = 'held', station = $2, lane = $3,"
                        " changed_utc = $4, holder_machine = $5, holder_pid = $6,"
                        " holder_started = $7, on_chip = 0 WHERE serial = $1",
                        {std::to_string(serial), station, laneText, utcNow(), holder_.machine,
                         std::to_string(holder_.pid), holder_.started});
                    return true;
                }
                // A number never taken: the job's mark row, locked, lets one
                // station at a time extend the job's range.
                const uint64_t fresh = lowestUnused(first, true);
                const Result put =
                    run("INSERT INTO station_serials (serial, state, station, lane, changed_utc,"
                        " holder_machine, holder_pid, holder_started)"
                        " VALUES ($1, 'held', $2, $3, $4, $5, $6, $7)"
                        " ON CONFLICT (serial) DO NOTHING RETURNING serial",
                        {std::to_string(fresh), station, laneText, utcNow(), holder_.machine,
                         std::to_string(holder_.pid), holder_.started});
                // ON CONFLICT DO NOTHING returns no row when the number already exists; returning
                // false rolls back, freeing the mark, and the loop tries again.
                if (put.rows() == 0) {
                    return false;  // a job with another first number took it first
                }
                // The mark moves past the number claimed, e.g. fresh 1003 leaves next at 1004.
                run("UPDATE station_series SET next = $2 WHERE first = $1",
                    {from, std::to_string(fresh + 1)});
                serial = fresh;
                return true;
            });
            if (got) {
                return serial;
            }
        }
    }

    // A passed unit's serial becomes used, a failed one's free for reuse, but only while this
    // process (machine, pid, start) still holds it; otherwise the throw rolls back and no unit row
    // is written either. Returns the new row's id.
    int64_t finishUnit(const UnitRecord& r) override {
        int64_t id = 0;
        transaction([&] {
            if (r.serial) {
                const Result done =
                    run("UPDATE station_serials SET state = $2, changed_utc = $3"
                        " WHERE serial = $1 AND state = 'held' AND holder_machine = $4"
                        " AND holder_pid = $5 AND holder_started = $6",
                        {std::to_string(*r.serial), std::string(r.passed ? "used" : "free"),
                         utcNow(), holder_.machine, std::to_string(holder_.pid), holder_.started});
                if (done.changed() != 1) {
                    throw DatabaseError("serial " + std::to_string(*r.serial) +
                                        " is not held by a unit in progress here");
                }
            }
            const Result add = run(
                "INSERT INTO station_units (time_utc, station, operator, lane, box_firmware,"
                " box_usb_serial, image_name, image_sha256, target_signature, serial, fuse_low,"
                " fuse_high, fuse_ext, lock_bits, result, message, duration_ms) VALUES"
                " ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17)"
                " RETURNING id",
                {r.timeUtc, r.station, r.operatorName, std::to_string(r.lane), r.boxFirmware,
                 r.boxUsbSerial, r.imageName, r.imageSha256, r.targetSignature, param(r.serial),
                 param(r.fuseLow), param(r.fuseHigh), param(r.fuseExt), param(r.lock),
                 std::string(r.passed ? "PASS" : "FAIL"), r.message, std::to_string(r.durationMs)});
            id = add.integer(0, 0);
            return true;
        });
        return id;
    }

    // on_chip marks a held serial as written to a chip, so releaseHeld later makes it used rather
    // than free.
    void serialWritten(uint64_t serial) override {
        transaction([&] {
            const Result mark =
                run("UPDATE station_serials SET on_chip = 1 WHERE serial = $1 AND state = 'held'"
                    " AND holder_machine = $2 AND holder_pid = $3 AND holder_started = $4",
                    {std::to_string(serial), holder_.machine, std::to_string(holder_.pid),
                     holder_.started});
            if (mark.changed() != 1) {
                throw DatabaseError("serial " + std::to_string(serial) +
                                    " is not held by a unit in progress here");
            }
            return true;
        });
    }

    // Releases the serials of holders whose process holderState finds gone, then this station's
    // held rows that carry no holder; holders in any other state are left alone. Returns how many
    // rows became free; rows turned to used are not counted.
    int64_t releaseHeld(const std::string& station) override {
        int64_t n = 0;
        transaction([&] {
            const Result held =
                run("SELECT DISTINCT holder_machine, holder_pid, holder_started"
                    " FROM station_serials WHERE state = 'held' AND holder_machine <> ''");
            for (int i = 0; i < held.rows(); ++i) {
                const Holder h{held.text(i, 0), held.integer(i, 1), held.text(i, 2)};
                if (holderState(h) != HolderState::Gone) {
                    continue;
                }
                // On-chip rows become used first, so the next update, which frees every row this
                // holder still holds, cannot give back a number already on a chip.
                run("UPDATE station_serials SET state = 'used', changed_utc = $4"
                    " WHERE state = 'held' AND on_chip = 1 AND holder_machine = $1"
                    " AND holder_pid = $2 AND holder_started = $3",
                    {h.machine, std::to_string(h.pid), h.started, utcNow()});
                n += run("UPDATE station_serials SET state = 'free', changed_utc = $4"
                         " WHERE state = 'held' AND holder_machine = $1 AND holder_pid = $2"
                         " AND holder_started = $3",
                         {h.machine, std::to_string(h.pid), h.started, utcNow()})
                         .changed();
            }
            // Rows with an empty holder_machine have no process to check and are freed by station
            // name alone.
            n += run("UPDATE station_serials SET state = 'free', changed_utc = $2"
                     " WHERE state = 'held' AND holder_machine = '' AND station = $1",
                     {station, utcNow()})
                     .changed();
            return true;
        });
        return n;
    }

    UnitCounts counts() override {
        // Both counts come from one pass over the units table.
        const Result q =
            run("SELECT COUNT(*) FILTER (WHERE result = 'PASS'),"
                " COUNT(*) FILTER (WHERE result = 'FAIL') FROM station_units");
        return {q.integer(0, 0), q.integer(0, 1)};
    }

    std::vector<UnitRecord> records() override { return selectRecords(recordsQuery()); }
    std::vector<UnitRecord> newestRecords(int count) override {
        // A negative count is treated as 0.
        return selectRecords(recordsQuery(std::max(count, 0)));
    }

    std::vector<uint64_t> heldSerials() override { return serialsIn("held"); }
    std::vector<uint64_t> freeSerials() override { return serialsIn("free"); }

    // Used serials that have no unit record, plus serials written to a chip and still held by a
    // process that is gone, in ascending order. The second query's columns are read as serial,
    // machine, pid, start.
    std::vector<uint64_t> serialsWithoutRecord() override {
        std::vector<uint64_t> out;
        const Result used = run(serialsWithoutRecordQuery());
        for (int i = 0; i < used.rows(); ++i) {
            out.push_back(static_cast<uint64_t>(used.integer(i, 0)));
        }
        const Result held = run(heldOnChipQuery());
        for (int i = 0; i < held.rows(); ++i) {
            if (holderState({held.text(i, 1), held.integer(i, 2), held.text(i, 3)}) ==
                HolderState::Gone) {
                out.push_back(static_cast<uint64_t>(held.integer(i, 0)));
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string describe() const override { return "PostgreSQL " + maskPassword(url_); }

  private:
    // The records of a recordsQuery().
    std::vector<UnitRecord> selectRecords(const std::string& query) {
        // Columns are read by position, so their order must match recordsQuery: id first,
        // duration_ms at index 17.
        const Result q = run(query);
        std::vector<UnitRecord> out;
        for (int i = 0; i < q.rows(); ++i) {
            UnitRecord r;
            r.id = q.integer(i, 0);
            r.timeUtc = q.text(i, 1);
            r.station = q.text(i, 2);
            r.operatorName = q.text(i, 3);
            r.lane = static_cast<int>(q.integer(i, 4));
            r.boxFirmware = q.text(i, 5);
            r.boxUsbSerial = q.text(i, 6);
            r.imageName = q.text(i, 7);
            r.imageSha256 = q.text(i, 8);
            r.targetSignature = q.text(i, 9);
            r.serial = q.optional<uint64_t>(i, 10);
            r.fuseLow = q.optional<uint8_t>(i, 11);
            r.fuseHigh = q.optional<uint8_t>(i, 12);
            r.fuseExt = q.optional<uint8_t>(i, 13);
            r.lock = q.optional<uint8_t>(i, 14);
            // Any result text other than PASS reads as a failure.
            r.passed = q.text(i, 15) == "PASS";
            r.message = q.text(i, 16);
            r.durationMs = q.integer(i, 17);
            out.push_back(std::move(r));
        }
        return out;
    }

    std::string lastError() const {
        // The connection's last message, with the password scrubbed and trailing newlines and
        // spaces cut.
        std::string why = scrubPassword(pq_.PQerrorMessage(conn_), url_);
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) {
            why.pop_back();
        }
        return why;
    }

    // A connection string's own connect_timeout wins over the limit.
    void connect() {
        // The limit is raised to at least 2 seconds, so 0 or 1 is sent as 2.
        const std::string seconds = std::to_string(std::max(limits_.connectSeconds, 2));
        const char* const keys[] = {"connect_timeout", "dbname", nullptr};
        const char* const values[] = {seconds.c_str(), url_.c_str(), nullptr};
        // expand_dbname 1 makes libpq read the url as a whole connection string; its keywords,
        // coming after connect_timeout, replace it.
        conn_ = pq_.PQconnectdbParams(keys, values, 1);
        // A null connection is reported as out of memory; a connection object that failed is still
        // freed by disconnect.
        if (!conn_ || pq_.PQstatus(conn_) != CONNECTION_OK) {
            const std::string why = conn_ ? lastError() : "out of memory";
            disconnect();
            throw DatabaseError("PostgreSQL " + maskPassword(url_) + ": " + why);
        }
        // The tables' "already exists" notices are no news to anyone.
        pq_.PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
    }

    void disconnect() {
        if (conn_) {
            pq_.PQfinish(conn_);
            conn_ = nullptr;
        }
    }

    // Waits for the server's answer to the statement sent; false when no
    // byte came within the statement limit.
    bool awaitAnswer() {
        // The limit applies to each silence, not to the whole answer: every burst of bytes
        // restarts the wait.
        while (pq_.PQisBusy(conn_)) {
            const SocketWait wait = waitUntilReadable(pq_.PQsocket(conn_), limits_.statementMs);
            if (wait == SocketWait::TimedOut) {
                return false;
            }
            if (wait == SocketWait::Failed || pq_.PQconsumeInput(conn_) == 0) {
                return true;  // the connection failed: the result says so
            }
        }
        return true;
    }

    // Runs one statement, never waiting on a silent server for longer than
    // the limit: a frozen server fails the unit instead of stopping the
    // station. A connection given up on, or lost, is made anew for the
    // next statement.
    Result run(const std::string& sql, const std::vector<Param>& params = {}) {
        // A connection dropped earlier is made anew here; connect throws when the server cannot be
        // reached.
        if (!conn_ || pq_.PQstatus(conn_) != CONNECTION_OK) {
            disconnect();
            connect();
        }
        std::vector<const char*> values;
        for (const Param& p : params) {
            // Parameters go as text and a null pointer is SQL NULL; null types and formats let the
            // server infer the types and send results as text.
            values.push_back(p ? p->c_str() : nullptr);
        }
        if (pq_.PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                  values.data(), nullptr, nullptr, 0) == 0) {
            throw DatabaseError(describe() + ": " + lastError());
        }
        // Results are read until PQgetResult returns null before the next statement can be sent;
        // only the last is kept, each earlier one cleared by the move-assignment.
        Result last(pq_, nullptr);
        for (;;) {
            if (!awaitAnswer()) {
                // Dropped so the next run reconnects rather than reading the late answer.
                disconnect();
                throw DatabaseError(describe() + ": the server did not answer within " +
                                    std::to_string(limits_.statementMs) + " ms");
            }
            PGresult* next = pq_.PQgetResult(conn_);
            if (!next) {
                break;
            }
            last = Result(pq_, next);
        }
        const ExecStatusType status = pq_.PQresultStatus(last.raw());
        // Any other status, an error result among them, throws with libpq's message.
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            throw DatabaseError(describe() + ": " + lastError());
        }
        return last;
    }

    // Runs `work` in a transaction; commits when it returns true, rolls
    // back when it returns false or throws. Returns what `work` returned.
    bool transaction(const std::function<bool()>& work) {
        // BEGIN runs before the try: when it fails, there is no transaction to roll back.
        run("BEGIN");
        bool done = false;
        try {
            done = work();
        } catch (...) {
            // A connection given up on rolls the transaction back by
            // itself, and is not made anew just for that.
            if (conn_ && pq_.PQstatus(conn_) == CONNECTION_OK) {
                // Any error from the rollback is swallowed so the first exception is the one
                // rethrown.
                try {
                    run("ROLLBACK");
                } catch (const DatabaseError&) {
                }
            }
            throw;
        }
        run(done ? "COMMIT" : "ROLLBACK");
        return done;
    }

    // The lowest serial >= first never taken, searched from the job's mark
    // (locked when `lock`: the caller is about to extend the range).
    uint64_t lowestUnused(uint64_t first, bool lock) {
        // E.g. first 1000: no mark gives 1000, a mark at 1004 gives 1004, and if another job
        // already holds 1004 to 1010, the hole search gives 1011.
        const std::string from = std::to_string(first);
        int64_t fresh = static_cast<int64_t>(first);
        if (lock) {
            // The mark row is created if missing so that FOR UPDATE has a row to lock.
            run("INSERT INTO station_series (first, next) VALUES ($1, $1)"
                " ON CONFLICT (first) DO NOTHING",
                {from});
        }
        const Result mark = run(std::string("SELECT next FROM station_series WHERE first = $1") +
                                    (lock ? " FOR UPDATE" : ""),
                                {from});
        if (mark.rows() > 0) {
            fresh = std::max(fresh, mark.integer(0, 0));
        }
        // The hole search below always returns a row, since the highest serial in the table has no
        // successor.
        if (run("SELECT 1 FROM station_serials WHERE serial = $1", {std::to_string(fresh)}).rows() >
            0) {
            // Another job's numbers lie ahead: the first hole above them.
            fresh = run("SELECT a.serial + 1 FROM station_serials a WHERE a.serial >= $1 AND"
                        " NOT EXISTS (SELECT 1 FROM station_serials b WHERE b.serial ="
                        " a.serial + 1) ORDER BY a.serial LIMIT 1",
                        {std::to_string(fresh)})
                        .integer(0, 0);
        }
        return static_cast<uint64_t>(fresh);
    }

    // Serials in the given state, in ascending order.
    std::vector<uint64_t> serialsIn(const char* state) {
        const Result q =
            run("SELECT serial FROM station_serials WHERE state = $1 ORDER BY serial", {state});
        std::vector<uint64_t> out;
        for (int i = 0; i < q.rows(); ++i) {
            out.push_back(static_cast<uint64_t>(q.integer(i, 0)));
        }
        return out;
    }

    // A library that cannot be loaded fails the open like a server that
    // cannot be reached.
    static const LibPq& loadLibPq(const std::string& url) {
        try {
            return libPq();
        } catch (const DatabaseError& e) {
            // The loader's reason is prefixed with the masked url, as connect's errors are.
            throw DatabaseError("PostgreSQL " + maskPassword(url) + ": " + e.what());
        }
    }

    std::string url_;
    Holder holder_;
    PostgresLimits limits_;
    // Refers to the process-wide table libPq keeps.
    const LibPq& pq_;
    // Null whenever disconnected; run reconnects when it finds it null or failed.
    PGconn* conn_ = nullptr;
};

}  // namespace

// Throws DatabaseError when the library, the server or the schema step fails, with the connection
// already closed.
std::unique_ptr<Database> openPostgres(const std::string& url, const Holder& holder,
                                       const PostgresLimits& limits) {
    return std::make_unique<PostgresDatabase>(url, holder, limits);
}

}  // namespace zembo::station
