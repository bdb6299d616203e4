#include "station/schema.h"

namespace zembo::station {

std::vector<std::string> schemaStatements(Dialect dialect) {
    const bool sqlite = dialect == Dialect::Sqlite;
    const std::string id = sqlite ? "INTEGER PRIMARY KEY AUTOINCREMENT"
                                  : "BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
    return {
        "CREATE TABLE IF NOT EXISTS station_schema (version INTEGER NOT NULL)",
        // A serial exists here once it was first taken: 'held' by a unit in
        // progress, 'used' by a passed unit, 'free' after a failed one.
        "CREATE TABLE IF NOT EXISTS station_serials ("
        " serial BIGINT PRIMARY KEY,"
        " state TEXT NOT NULL CHECK (state IN ('held', 'used', 'free')),"
        " station TEXT NOT NULL DEFAULT '',"
        " lane INTEGER NOT NULL DEFAULT 0,"
        " changed_utc TEXT NOT NULL DEFAULT '',"
        " holder_machine TEXT NOT NULL DEFAULT '',"
        " holder_pid BIGINT NOT NULL DEFAULT 0,"
        " holder_started TEXT NOT NULL DEFAULT '',"
        // 1 once the serial went onto a chip (serialWritten).
        " on_chip INTEGER NOT NULL DEFAULT 0)",
        "CREATE INDEX IF NOT EXISTS station_serials_state ON station_serials (state, serial)",
        // For each first number of a job: every serial from `first` up to
        // below `next` is in station_serials, so the search for a number
        // never taken starts at `next` instead of walking all units made.
        "CREATE TABLE IF NOT EXISTS station_series ("
        " first BIGINT PRIMARY KEY,"
        " next BIGINT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS station_units ("
        " id " +
            id +
            ","
            " time_utc TEXT NOT NULL,"
            " station TEXT NOT NULL,"
            " operator TEXT NOT NULL,"
            " lane INTEGER NOT NULL,"
            " box_firmware TEXT NOT NULL,"
            " box_usb_serial TEXT NOT NULL,"
            " image_name TEXT NOT NULL,"
            " image_sha256 TEXT NOT NULL,"
            " target_signature TEXT NOT NULL,"
            " serial BIGINT,"
            " fuse_low INTEGER,"
            " fuse_high INTEGER,"
            " fuse_ext INTEGER,"
            " lock_bits INTEGER,"
            " result TEXT NOT NULL CHECK (result IN ('PASS', 'FAIL')),"
            " message TEXT NOT NULL,"
            " duration_ms BIGINT NOT NULL)",
        "CREATE INDEX IF NOT EXISTS station_units_serial ON station_units (serial)",
    };
}

std::vector<std::string> upgradeStatements(int from, Dialect dialect) {
    (void)dialect;  // the statements so far read the same in both
    std::vector<std::string> statements;
    if (from < 2) {
        // Serials held before: no holder known (holder_machine empty).
        for (const char* column :
             {"holder_machine TEXT NOT NULL DEFAULT ''", "holder_pid BIGINT NOT NULL DEFAULT 0",
              "holder_started TEXT NOT NULL DEFAULT ''"}) {
            statements.push_back(std::string("ALTER TABLE station_serials ADD COLUMN ") + column);
        }
    }
    if (from < 3) {
        statements.emplace_back(
            "ALTER TABLE station_serials ADD COLUMN on_chip INTEGER NOT NULL DEFAULT 0");
    }
    return statements;
}

std::string serialsWithoutRecordQuery() {
    // Used, yet no passed unit carries the number.
    return "SELECT s.serial FROM station_serials s WHERE s.state = 'used' AND NOT EXISTS"
           " (SELECT 1 FROM station_units u WHERE u.serial = s.serial AND u.result = 'PASS')"
           " ORDER BY s.serial";
}

std::string heldOnChipQuery() {
    return "SELECT serial, holder_machine, holder_pid, holder_started FROM station_serials"
           " WHERE state = 'held' AND on_chip = 1 ORDER BY serial";
}

std::string recordsQuery(int newest) {
    const std::string which =
        newest < 0 ? ""
                   : " WHERE id IN (SELECT id FROM station_units ORDER BY id DESC LIMIT " +
                         std::to_string(newest) + ")";
    return "SELECT id, time_utc, station, operator, lane, box_firmware, box_usb_serial,"
           " image_name, image_sha256, target_signature, serial, fuse_low, fuse_high,"
           " fuse_ext, lock_bits, result, message, duration_ms FROM station_units" +
           which + " ORDER BY id";
}

}  // namespace zembo::station
