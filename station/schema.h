#pragma once

#include <string>
#include <vector>

namespace zembo::station {

// The station's tables, for both databases. A change to them raises the
// version; a database of a later version is refused rather than misread.
inline constexpr int SCHEMA_VERSION = 1;

enum class Dialect { Sqlite, Postgres };

// Statements that create the tables that are missing; run in order.
std::vector<std::string> schemaStatements(Dialect dialect);

}  // namespace zembo::station
