#pragma once

#include "migrations.h"
#include "outcome.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orbeka {

// The host's SQL facility: SQLite databases addressed by "sqlite:NAME" URLs, NAME being a file
// of the configuration folder. Loading a URL opens its file and applies the migrations
// registered for it. Thread-safe; one per process.
//
// Each loaded database has one connection, used by one call at a time (a mutex per database).
// The bridge calls arrive one by one anyway, and a single connection keeps every call's view
// and its last-insert id its own; other processes share the file under WAL and the busy timeout.
//
// Results: `execute` → [rowsAffected, lastInsertId]; `select` → array of row objects;
// `batch` → array of [rowsAffected, lastInsertId], one per statement; `load` → the URL;
// `close` → true. Failures carry SQLite's own message, or a French sentence of the facility.
class SqlFacility {
  public:
    SqlFacility(std::filesystem::path configDir, MigrationsByUrl migrations);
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

    // The file a URL stands for, or nothing when the URL is refused (not "sqlite:", or a name
    // that is empty or could leave the configuration folder).
    std::optional<std::filesystem::path> fileFor(const std::string& db) const;

  private:
    struct Database;
    std::shared_ptr<Database> find(const std::string& db);

    const std::filesystem::path configDir_;
    const MigrationsByUrl migrations_;
    std::mutex loadMutex_;  // one load at a time: a file is opened and migrated once
    std::mutex mapMutex_;
    std::map<std::string, std::shared_ptr<Database>> open_;
};

}  // namespace orbeka
