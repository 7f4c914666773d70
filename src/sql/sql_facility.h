#pragma once

#include "core/outcome.h"
#include "sql/migrations.h"
#include "sql/store_recovery.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orbeka {

// The host's SQL facility: SQLite databases addressed by "sqlite:NAME" URLs, NAME being a file
// of the configuration folder. Only the URLs given with their migrations at construction can be
// loaded (an empty list opens the file as it is); loading one opens its file and applies its
// migrations. Thread-safe; one per process.
//
// Each loaded database has a writing connection, used by one call at a time (a mutex per
// database), which keeps every write's last-insert id its own, and two reading connections beside
// it (`select` of a single statement that only reads), so that reads go on while a long batch of
// writes runs, and a short read need not wait for a long one. A read sees what was committed when
// it starts (WAL); other processes share the file under WAL and the busy timeout.
//
// A store file that SQLite cannot read, or that a newer build has migrated, is moved aside (kept
// whole, see store_recovery.h) and a new store takes its place, with the old file's unsent work
// carried over; `recovery` then tells what happened, for the user. A recovery is recorded on
// disk before the file moves and finished by the next load if a kill or a full disk cuts it
// short, before the store is handed to anyone. While the old file's work is not all in the new
// store, every start tells the user where the old file is.
//
// Results: `execute` → [rowsAffected, lastInsertId]; `select` → {columns, rows}, the column
// names once and each row as an array of values, written as text (see sql::RowsJson);
// `batch` → array of [rowsAffected, lastInsertId], one per statement; `load` → the URL;
// `close` → true. Failures carry SQLite's own message, or a French sentence of the facility.
class SqlFacility {
  public:
    // Receives the facility's warnings (English log lines); may be empty.
    using Log = std::function<void(const std::string& line)>;
    SqlFacility(std::filesystem::path configDir, MigrationsByUrl migrations, Log log = {});
    ~SqlFacility();
    SqlFacility(const SqlFacility&) = delete;
    SqlFacility& operator=(const SqlFacility&) = delete;

    Outcome load(const std::string& db);
    Outcome execute(const std::string& db, const std::string& query, const Json& values);
    Outcome select(const std::string& db, const std::string& query, const Json& values);
    // No URL closes every database.
    Outcome close(const std::optional<std::string>& db);
    // `statements`: array of {query, values}; run in order in one transaction, all or nothing.
    Outcome batch(const std::string& db, const Json& statements);

    // What a load of this process did to a store that could not be used, or what remains of an
    // earlier one (a carry-over not done yet, or that left work in the old file): null, or
    // {reason: "damaged"|"newer", movedTo, outboxRead, operations, pendingOperations, finished,
    // message}, `message` being the French sentence for the user. `finished` is false while the
    // old file may still hold work the new store lacks: the report comes back at every start.
    Outcome recovery(const std::string& db);

    // The file a URL stands for, or nothing when the URL is refused (not "sqlite:", or a name
    // that is empty or could leave the configuration folder).
    std::optional<std::filesystem::path> fileFor(const std::string& db) const;

  private:
    struct Database;
    std::shared_ptr<Database> find(const std::string& db);
    // Opens, checks and migrates `file` into `database`. `unusable` says why a failure means the
    // file cannot serve as the store at all.
    Outcome openStore(const std::string& db, const std::filesystem::path& file,
                      const std::vector<Migration>& migrations,
                      std::optional<sql::Unusable>& unusable, std::shared_ptr<Database>& database);
    // Makes an opened store the one `db` names; nothing reaches it before.
    void keep(const std::string& db, std::shared_ptr<Database> database);
    Outcome recover(const std::string& db, const std::filesystem::path& file,
                    const std::vector<Migration>& migrations, sql::Unusable why,
                    const std::string& failure);
    // Takes a recovery from wherever it stopped (the marker beside the file) to its end.
    Outcome resume(const std::string& db, const std::filesystem::path& file,
                   const std::vector<Migration>& migrations, const sql::RecoveryPlan& plan,
                   const std::string& failure);
    void report(const std::string& db, const std::filesystem::path& file,
                const sql::RecoveryPlan& plan, const std::optional<sql::CarriedOver>& carried);
    void warn(const std::string& line) const;

    const std::filesystem::path configDir_;
    const MigrationsByUrl migrations_;
    const Log log_;
    std::mutex loadMutex_;  // one load at a time: a file is opened and migrated once
    std::mutex mapMutex_;
    std::map<std::string, std::shared_ptr<Database>> open_;
    std::map<std::string, Json> recoveries_;
};

}  // namespace orbeka
