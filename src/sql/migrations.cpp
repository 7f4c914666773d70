/*
 * Brings a database up to a list of numbered scripts and records each one in `_migrations`. The
 * recorded versions are first checked against the list, then the missing scripts run in ascending
 * order, one transaction each, so a failure stops the run but keeps the versions already
 * committed. The pending check reads the same table without creating it, which lets a caller ask
 * before anything is written.
 */
#include "sql/migrations.h"

#include "sql/sqlite.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <map>

namespace orbeka {
namespace {

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string label(const Migration& m) {
    return std::to_string(m.version) + " (« " + m.description + " »)";
}

// Needs `_migrations` to exist, as preparing the query fails without it.
std::map<int, std::string> appliedChecksums(sql::Connection& connection) {
    std::map<int, std::string> applied;
    auto stmt = connection.prepare("SELECT version, checksum FROM _migrations");
    sql::ResetOnExit reset(stmt);
    while (stmt.step()) {
        const auto* text = sqlite3_column_text(stmt.handle(), 1);
        applied[sqlite3_column_int(stmt.handle(), 0)] =
            text ? reinterpret_cast<const char*>(text) : "";
    }
    return applied;
}

// Asks the database again instead of using the map read earlier, which may be out of date by the
// time a transaction starts.
bool isApplied(sql::Connection& connection, int version) {
    auto stmt = connection.prepare("SELECT 1 FROM _migrations WHERE version = ?");
    stmt.bindInt(1, version);
    sql::ResetOnExit reset(stmt);
    return stmt.step();
}

// Looks in the schema catalogue, so a new file gives false where querying the table itself would
// throw.
bool bookkeepingExists(sql::Connection& connection) {
    auto stmt = connection.prepare(
        "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = '_migrations'");
    sql::ResetOnExit reset(stmt);
    return stmt.step();
}

}  // namespace

// Compares versions only. With 1 and 2 recorded, a list of 1, 2 and 3 is pending; a changed script
// 2 or an unknown recorded version 4 is not noticed here but makes applyMigrations throw.
bool hasPendingMigrations(sql::Connection& connection, const std::vector<Migration>& migrations) {
    if (migrations.empty()) return false;
    if (!bookkeepingExists(connection)) return true;
    const auto applied = appliedChecksums(connection);
    return std::any_of(migrations.begin(), migrations.end(),
                       [&applied](const Migration& m) { return !applied.contains(m.version); });
}

std::string scriptChecksum(std::string_view script) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(script.data()),
                       script.size());
    // Two digits for each of the 32 digest bytes plus the terminating zero: 65 characters.
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

void applyMigrations(sql::Connection& connection, std::vector<Migration> migrations) {
    // The list was taken by value, so sorting does not disturb the caller's. Scripts must run in
    // ascending order because a later one may build on an earlier one.
    std::sort(migrations.begin(), migrations.end(),
              [](const Migration& a, const Migration& b) { return a.version < b.version; });
    connection.exec(
        "CREATE TABLE IF NOT EXISTS _migrations ("
        "version INTEGER PRIMARY KEY, description TEXT NOT NULL, checksum TEXT NOT NULL, "
        "applied_at INTEGER NOT NULL)");

    // Check everything already applied before touching anything: a changed script means this
    // build and the database disagree about the schema, and re-running would not fix that.
    const auto applied = appliedChecksums(connection);
    for (const auto& [version, checksum] : applied) {
        const auto it = std::find_if(migrations.begin(), migrations.end(),
                                     [v = version](const Migration& m) { return m.version == v; });
        if (it == migrations.end())
            throw NewerSchema("La base de données contient la migration " +
                              std::to_string(version) +
                              ", inconnue de cette version de l’application.");
        // The digest covers the exact bytes, so even a changed space, comment or line ending in an
        // applied script stops here.
        if (scriptChecksum(it->sql) != checksum)
            throw sql::Error("La migration " + label(*it) +
                             " a été modifiée depuis son application ; elle n’est pas rejouée.");
    }

    for (const auto& migration : migrations) {
        // Only recorded versions are skipped, not everything below the highest: with 1 and 3
        // recorded, a script 2 added to the list still runs.
        if (applied.contains(migration.version)) continue;
        sql::Transaction transaction(connection);
        // Another process may have applied it between our read and our write lock.
        if (isApplied(connection, migration.version)) continue;
        try {
            // The script runs inside the open transaction, so it must not contain its own BEGIN or
            // COMMIT: its changes and its record have to become durable together.
            connection.exec(migration.sql);
            auto record = connection.prepare(
                "INSERT INTO _migrations (version, description, checksum, applied_at) "
                "VALUES (?, ?, ?, ?)");
            const auto checksum = scriptChecksum(migration.sql);
            record.bindInt(1, migration.version);
            record.bindText(2, migration.description);
            record.bindText(3, checksum);
            record.bindInt(4, nowMs());
            sql::ResetOnExit reset(record);
            record.step();
            // Kept inside the try so that a failed commit is also reported with the migration's
            // label.
            transaction.commit();
        } catch (const sql::Error& e) {
            // The code stays: a migration can be the first to find the file damaged.
            throw sql::Error("Échec de la migration " + label(migration) + " : " + e.what(),
                             e.code());
        }
    }
}

}  // namespace orbeka
