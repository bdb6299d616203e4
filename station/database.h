#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "station/holder.h"

namespace zembo::station {

// A database that cannot be opened or used. The message is the server's or
// the library's, with any password of the connection string masked.
class DatabaseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One unit as the station saw it.
struct UnitRecord {
    int64_t id = 0;       // given by the database
    std::string timeUtc;  // 2026-12-16T19:36:26Z
    std::string station;
    std::string operatorName;
    int lane = 0;
    std::string boxFirmware;
    std::string boxUsbSerial;  // empty when the box is not on USB
    std::string imageName;
    std::string imageSha256;
    std::string targetSignature;
    std::optional<uint64_t> serial;
    std::optional<uint8_t> fuseLow, fuseHigh, fuseExt, lock;
    bool passed = false;
    std::string message;
    int64_t durationMs = 0;
};

struct UnitCounts {
    int64_t passed = 0;
    int64_t failed = 0;
    int64_t total() const { return passed + failed; }
};

// The station's store of serial numbers and unit records. Serial numbers
// are unique in the whole database: one taken for a unit stays with it
// until the unit finishes; a passed unit consumes it, a failed one gives it
// back, and every take hands out the lowest number at or above `first`
// that is neither consumed nor held. So the numbers on passed units have no
// gaps, across lanes, processes and stations sharing the database.
//
// Every serial taken is held in the name of the program that opened the
// object (its Holder), and only that program finishes it.
//
// One object per thread (a lane has its own); the objects of all lanes and
// processes coordinate through the database alone.
class Database {
  public:
    virtual ~Database() = default;

    // Takes the lowest free serial >= first for a unit starting now.
    virtual uint64_t takeSerial(uint64_t first, const std::string& station, int lane) = 0;
    // Saves the unit's record and, when it carries a serial, consumes that
    // serial (passed) or gives it back (failed), in one transaction. The
    // serial must be held by this object's holder: a number taken from a
    // program given up for gone has gone to others. Returns the record's id.
    virtual int64_t finishUnit(const UnitRecord& record) = 0;
    // The held serial goes onto its unit's chip now. From here on, a unit
    // whose record is never saved keeps its number: two units in the field
    // must never carry the same one.
    virtual void serialWritten(uint64_t serial) = 0;
    // Gives back the serials of units that a program which ended abruptly
    // never finished: those held by programs of this machine that no longer
    // run, and those held from before holders were recorded by `station`.
    // Programs of other machines and every running one keep theirs, so
    // stations of the same name on one PC never free each other's numbers.
    // A serial already written to a chip is not given back but stays used,
    // without a record (serialsWithoutRecord). Returns how many went back.
    virtual int64_t releaseHeld(const std::string& station) = 0;

    virtual UnitCounts counts() = 0;
    // All records, oldest first.
    virtual std::vector<UnitRecord> records() = 0;
    // The newest `count` records, oldest first: what a window shows of a
    // database that may hold a year of production.
    virtual std::vector<UnitRecord> newestRecords(int count) = 0;
    // Serials held by unfinished units and serials given back, for reports
    // and checks.
    virtual std::vector<uint64_t> heldSerials() = 0;
    virtual std::vector<uint64_t> freeSerials() = 0;
    // Serials on a chip whose unit has no record: the unit's record could
    // not be saved, or its program ended before it was. Never handed out
    // again; someone must settle which unit carries them.
    virtual std::vector<uint64_t> serialsWithoutRecord() = 0;

    // Where the database is, password masked.
    virtual std::string describe() const = 0;
};

inline constexpr const char* kDefaultDatabaseFile = "station.db";

// What opening an SQLite file that does not exist does: create it (a
// station starting) or refuse (a report or a check, which must leave
// nothing behind).
enum class MissingFile { Create, Refuse };

// Opens (and on first use creates) the database `url` names: empty,
// station.db in `dataDir`; sqlite:PATH, an SQLite file; a string that holds
// "://" or a key=value pair, a PostgreSQL server when libpq reads it as a
// connection string (postgresql://… or host=… dbname=…), else refused,
// never taken for a file name; anything else an SQLite file. Serials are
// taken in the name of `holder`: the calling program unless a test plays
// another.
std::unique_ptr<Database> openDatabase(const std::string& url, const std::filesystem::path& dataDir,
                                       const Holder& holder = thisProcess(),
                                       MissingFile missing = MissingFile::Create);

std::unique_ptr<Database> openSqlite(const std::filesystem::path& file,
                                     const Holder& holder = thisProcess(),
                                     MissingFile missing = MissingFile::Create);
// How long a PostgreSQL station waits on its server: for the connection
// (libpq's connect_timeout, at least 2 s; one in the connection string
// wins), and for any answer to a statement before it gives the connection
// up and fails the unit.
struct PostgresLimits {
    int connectSeconds = 10;
    int statementMs = 10000;
};
std::unique_ptr<Database> openPostgres(const std::string& url, const Holder& holder = thisProcess(),
                                       const PostgresLimits& limits = {});

// The connection string with its password replaced by "***": the user:pass@
// part of a URL, a password= query parameter or keyword.
std::string maskPassword(const std::string& url);
// `text` with the password of `url` masked wherever it occurs, for messages
// that may quote the connection string.
std::string scrubPassword(const std::string& text, const std::string& url);

// The current time as the records keep it: UTC, ISO 8601, seconds.
std::string utcNow();

}  // namespace zembo::station
