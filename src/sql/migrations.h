#pragma once

#include "sql/sqlite.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orbeka {

// One forward-only schema step. `sql` is the whole script as it is stored in the file.
struct Migration {
    int version = 0;
    std::string description;
    std::string sql;
};

// Migration lists keyed by database URL ("sqlite:orbeka.db").
using MigrationsByUrl = std::map<std::string, std::vector<Migration>>;

inline constexpr const char* kLocalDatabaseUrl = "sqlite:orbeka.db";

// The scripts of the migrations folder, compiled in, in ascending version order.
std::vector<Migration> bundledMigrations();

// Lowercase hex SHA-256 of a script, as recorded with each applied version.
std::string scriptChecksum(std::string_view script);

// True when some version of `migrations` is not recorded as applied yet. Reads only.
bool hasPendingMigrations(sql::Connection& connection, const std::vector<Migration>& migrations);

// The file was migrated by a newer build: it records a version this build does not know.
class NewerSchema : public sql::Error {
  public:
    using sql::Error::Error;
};

// Applies the versions of `migrations` not yet recorded in the bookkeeping table `_migrations`,
// each with its record in one transaction. Before running anything, refuses a database where an
// applied version's script has changed or where a version unknown to this list was applied.
// Throws sql::Error (NewerSchema for an unknown version) with the message for the user.
void applyMigrations(sql::Connection& connection, std::vector<Migration> migrations);

}  // namespace orbeka
