#pragma once

#include <string>
#include <vector>

namespace zembo::station {

// The station's tables, for both databases. A change to them raises the
// version; a database of a later version is refused rather than misread,
// one of an earlier version is brought up to this one when it is opened.
//   1: the first tables
//   2: a held serial names the program holding it (holder_*)
//   3: a held serial knows it went onto a chip (on_chip)
inline constexpr int kSchemaVersion = 3;

enum class Dialect { Sqlite, Postgres };

// Statements that create the tables that are missing; run in order.
std::vector<std::string> schemaStatements(Dialect dialect);

// Statements that bring the tables of version `from` (below kSchemaVersion)
// to this version, run in order after schemaStatements in the same
// transaction; the caller then records the new version.
std::vector<std::string> upgradeStatements(int from, Dialect dialect);

// The query both databases read unit records with, oldest first: every
// record, or (newest >= 0) the newest ones. The columns come in the order
// of UnitRecord: id, time_utc, station, operator, lane, box_firmware,
// box_usb_serial, image_name, image_sha256, target_signature, serial,
// fuse_low, fuse_high, fuse_ext, lock_bits, result, message, duration_ms.
std::string recordsQuery(int newest = -1);

// Serials used without a passed unit's record: (serial).
std::string serialsWithoutRecordQuery();
// Serials held and already on a chip: (serial, holder_machine, holder_pid,
// holder_started); those of programs that are gone have no record either.
std::string heldOnChipQuery();

}  // namespace zembo::station
