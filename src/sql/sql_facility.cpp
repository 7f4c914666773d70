#include "sql/sql_facility.h"

#include "sql/connection_runner.h"
#include "sql/file_guard.h"
#include "sql/sqlite.h"
#include "sql/store_recovery.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <vector>

namespace orbeka {
namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr std::int64_t kMapBytes = 256LL * 1024 * 1024;
constexpr int kReaders = 2;
constexpr std::string_view kScheme = "sqlite:";

constexpr const char* kOwnTransaction =
    "Un lot ne peut ni valider ni annuler lui-même sa transaction.";

std::string notLoaded(const std::string& db) {
    return "Base de données non chargée : « " + db + " ».";
}

std::string columnText(const sql::Statement& statement, int column) {
    const auto* text = sqlite3_column_text(statement.handle(), column);
    return text ? reinterpret_cast<const char*>(text) : "";
}

bool isWal(sql::Connection& connection) {
    auto mode = connection.prepare("PRAGMA journal_mode");
    sql::ResetOnExit reset(mode);
    return mode.step() && columnText(mode, 0) == "wal";
}

// SQLite's first complaint about the file's structure, if any.
std::optional<std::string> integrityProblem(sql::Connection& connection) {
    auto check = connection.prepare("PRAGMA quick_check(1)");
    sql::ResetOnExit reset(check);
    if (!check.step()) return "quick_check returned nothing";
    auto result = columnText(check, 0);
    if (result == "ok") return std::nullopt;
    return result;
}

// The catalogue of a large shop is read many times a minute (each keystroke of a search): the
// file is read through a memory map, without a system call and a copy for every page.
void tuneReads(sql::Connection& connection) {
    connection.exec("PRAGMA mmap_size=" + std::to_string(kMapBytes));
}

// A second connection for reads only: the store is already open, checked and migrated.
sql::Connection openReader(const std::filesystem::path& file) {
    auto connection = sql::Connection::open(file);
    sql::confineToOwnFile(connection);
    sqlite3_busy_timeout(connection.handle(), kBusyTimeoutMs);
    connection.exec("PRAGMA query_only=1");
    tuneReads(connection);
    return connection;
}

// Refuses COMMIT while a batch runs, so that a COMMIT among the batch's statements cannot make
// part of it durable: SQLite turns the refused commit into a rollback and an error.
class CommitGate {
  public:
    explicit CommitGate(sqlite3* db) : db_(db) { sqlite3_commit_hook(db_, &refuse, this); }
    ~CommitGate() { sqlite3_commit_hook(db_, nullptr, nullptr); }
    CommitGate(const CommitGate&) = delete;
    CommitGate& operator=(const CommitGate&) = delete;
    void open() { open_ = true; }
    bool refused() const { return refused_; }

  private:
    static int refuse(void* self) {
        auto* gate = static_cast<CommitGate*>(self);
        gate->refused_ = !gate->open_;
        return gate->refused_ ? 1 : 0;
    }
    sqlite3* db_;
    bool open_ = false;
    bool refused_ = false;
};

}  // namespace

// The writer takes every write, in the order the calls come. The readers answer the reads
// beside it, from the last committed state (WAL), so a search never waits behind a pull's long
// batch of writes; two of them, so that a scan's lookup does not wait behind a long read either.
struct SqlFacility::Database {
    explicit Database(sql::Connection c) : writer(std::move(c)) {}
    sql::ConnectionRunner writer;
    std::vector<std::unique_ptr<sql::ConnectionRunner>> readers;

    // A free reader, else the first one once it is free; none when no reader could be opened.
    std::unique_lock<std::mutex> takeReader(sql::ConnectionRunner*& reader) {
        for (auto& candidate : readers) {
            std::unique_lock lock(candidate->mutex, std::try_to_lock);
            if (lock.owns_lock()) {
                reader = candidate.get();
                return lock;
            }
        }
        if (readers.empty()) return {};
        reader = readers.front().get();
        return std::unique_lock(reader->mutex);
    }
};

SqlFacility::SqlFacility(std::filesystem::path configDir, MigrationsByUrl migrations, Log log)
    : configDir_(std::move(configDir)), migrations_(std::move(migrations)), log_(std::move(log)) {
    // Thread-safe and idempotent; the checksums need the library initialised.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

SqlFacility::~SqlFacility() = default;

std::optional<std::filesystem::path> SqlFacility::fileFor(const std::string& db) const {
    if (!db.starts_with(kScheme)) return std::nullopt;
    const std::string name = db.substr(kScheme.size());
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    for (const unsigned char c : name) {
        // Separators, drive letters and control characters could point outside the folder.
        if (c == '/' || c == '\\' || c == ':' || c < 0x20) return std::nullopt;
    }
    const std::filesystem::path file(std::u8string(name.begin(), name.end()));
    if (file.is_absolute() || file.has_root_name() || file.has_parent_path()) return std::nullopt;
    return configDir_ / file;
}

std::shared_ptr<SqlFacility::Database> SqlFacility::find(const std::string& db) {
    std::lock_guard lock(mapMutex_);
    const auto it = open_.find(db);
    return it == open_.end() ? nullptr : it->second;
}

Outcome SqlFacility::load(const std::string& db) {
    const auto file = fileFor(db);
    if (!file) return Outcome::fail("Adresse de base de données invalide : « " + db + " ».");
    // The page names the file: it may open the store it was given, never another file of the
    // configuration folder, to read it or to write a database over it.
    const auto registered = migrations_.find(db);
    if (registered == migrations_.end())
        return Outcome::fail("Base de données inconnue : « " + db + " ».");

    std::lock_guard loading(loadMutex_);
    if (find(db)) return Outcome::ok(db);

    std::error_code error;
    std::filesystem::create_directories(configDir_, error);
    if (error)
        return Outcome::fail("Impossible de créer le dossier de configuration : " +
                             error.message());

    const auto& migrations = registered->second;

    // A recovery cut short by a kill or a full disk is finished before anything else.
    if (!migrations.empty()) {
        std::string problem;
        if (const auto plan = sql::readMarker(*file, problem)) {
            // Still to move, or moved: there is work to carry over.
            if (std::filesystem::exists(file->parent_path() / plan->movedTo, error) ||
                (!plan->pieces.empty() && std::filesystem::exists(*file, error))) {
                warn("resuming the recovery of the local store " + file->string() +
                     " (the old file goes to " + plan->movedTo + ")");
                return resume(db, *file, migrations, *plan, {});
            }
            warn("the old local store " + plan->movedTo + " is gone; nothing left to carry over");
            sql::removeMarker(*file);
        } else if (!problem.empty()) {
            warn("ignoring an unreadable recovery marker (" + problem + ")");
            sql::removeMarker(*file);
        }
    }

    std::optional<sql::Unusable> unusable;
    std::shared_ptr<Database> database;
    auto opened = openStore(db, *file, migrations, unusable, database);
    if (!opened.isOk()) {
        // Only a store with migrations is ever moved: one opened as it is is not ours to judge.
        if (!unusable || migrations.empty()) return opened;
        return recover(db, *file, migrations, *unusable, opened.error());
    }
    if (!migrations.empty()) {
        try {
            if (const auto left =
                    sql::unfinishedRecovery(database->writer.connection, file->parent_path()))
                report(db, *file, left->plan, left->carried);
        } catch (const sql::Error& e) {
            warn(std::string("cannot read what earlier recoveries left: ") + e.what());
        }
    }
    keep(db, std::move(database));
    return Outcome::ok(db);
}

Outcome SqlFacility::openStore(const std::string& db, const std::filesystem::path& file,
                               const std::vector<Migration>& migrations,
                               std::optional<sql::Unusable>& unusable,
                               std::shared_ptr<Database>& database) {
    try {
        auto connection = sql::Connection::open(file);
        // Closing the last connection would copy the write-ahead log into the file: not before
        // the file is accepted, so that one refused is kept exactly as it was found.
        sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sql::confineToOwnFile(connection);
        sqlite3_busy_timeout(connection.handle(), kBusyTimeoutMs);
        // Only reads until the file is known to be sound: a file that is not a database, or a
        // damaged one, is left exactly as it was.
        connection.exec("SELECT count(*) FROM sqlite_schema");
        if (!isWal(connection) || hasPendingMigrations(connection, migrations)) {
            // Reads the whole file, so only when this load is about to write to it.
            if (const auto problem = integrityProblem(connection))
                throw sql::Error("fichier endommagé (" + *problem + ")", SQLITE_CORRUPT);
        }
        auto mode = connection.prepare("PRAGMA journal_mode=WAL");
        {
            sql::ResetOnExit reset(mode);
            if (!mode.step() || columnText(mode, 0) != "wal")
                throw sql::Error("the file system does not support WAL journaling");
        }
        // FULL: a commit is on disk when it returns, even if power fails right after.
        connection.exec("PRAGMA synchronous=FULL");
        tuneReads(connection);
        database = std::make_shared<Database>(std::move(connection));
    } catch (const sql::Error& e) {
        if (e.isDamage()) unusable = sql::Unusable::Damaged;
        return Outcome::fail("Impossible d’ouvrir la base de données « " + db + " » : " + e.what());
    }

    // A URL with an empty migration list is opened as it is; its bookkeeping, if any, is not
    // ours.
    if (!migrations.empty()) {
        try {
            applyMigrations(database->writer.connection, migrations);
        } catch (const NewerSchema& e) {
            unusable = sql::Unusable::Newer;
            return Outcome::fail(e.what());
        } catch (const sql::Error& e) {
            if (e.isDamage()) unusable = sql::Unusable::Damaged;
            return Outcome::fail(e.what());
        }
    }
    sqlite3_db_config(database->writer.connection.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0,
                      nullptr);
    try {
        for (int i = 0; i < kReaders; ++i)
            database->readers.push_back(std::make_unique<sql::ConnectionRunner>(openReader(file)));
    } catch (const sql::Error& e) {
        // Reads then share the writer, as they always could: slower under a pull, not wrong.
        warn(std::string("no separate reading connection: ") + e.what());
    }
    return Outcome::ok(db);
}

void SqlFacility::keep(const std::string& db, std::shared_ptr<Database> database) {
    std::lock_guard lock(mapMutex_);
    open_[db] = std::move(database);
}

// The store cannot be used as it is: the user must not be left without one, nor lose what the
// old file still holds. The file is kept whole beside the new one; the work not yet sent is
// carried over before anything can push from the new store. The decision is written down
// first, so that a kill at any later step leaves it to the next load to finish.
Outcome SqlFacility::recover(const std::string& db, const std::filesystem::path& file,
                             const std::vector<Migration>& migrations, sql::Unusable why,
                             const std::string& failure) {
    warn("the local store " + file.string() + " cannot be used (" + failure +
         "); moving it aside and starting a new one");
    const auto plan = sql::planMove(file, why, std::chrono::system_clock::now());
    if (!plan) {
        warn("the local store could not be moved aside: no free name beside " + file.string());
        return Outcome::fail(failure);
    }
    if (const auto problem = sql::writeMarker(file, *plan)) {
        // Nothing has moved: the next start tries again.
        warn("the local store could not be moved aside: " + *problem);
        return Outcome::fail(failure);
    }
    sql::faultPoint("after-marker");
    return resume(db, file, migrations, *plan, failure);
}

Outcome SqlFacility::resume(const std::string& db, const std::filesystem::path& file,
                            const std::vector<Migration>& migrations, const sql::RecoveryPlan& plan,
                            const std::string& failure) {
    if (const auto problem = sql::finishMove(file, plan)) {
        warn("the local store could not be moved aside: " + *problem);
        return Outcome::fail(failure.empty()
                                 ? "Impossible de mettre de côté la base locale : " + *problem
                                 : failure);
    }
    sql::faultPoint("after-move");
    if (!plan.pieces.empty()) {
        // Everything has moved: a marker outliving this recovery must never move the new store.
        auto moved = plan;
        moved.pieces.clear();
        if (const auto problem = sql::writeMarker(file, moved))
            warn("the recovery marker could not be updated: " + *problem);
    }

    std::optional<sql::Unusable> again;
    std::shared_ptr<Database> database;
    Outcome opened = Outcome::ok(db);
    try {
        sql::faultPoint("full-create");
        opened = openStore(db, file, migrations, again, database);
    } catch (const sql::Error& e) {
        opened =
            Outcome::fail("Impossible d’ouvrir la base de données « " + db + " » : " + e.what());
    }
    if (!opened.isOk()) {
        warn("the new local store could not be created: " + opened.error());
        return opened;
    }
    sql::faultPoint("after-create");

    const auto folder = file.parent_path();
    const auto movedTo = folder / plan.movedTo;
    auto& connection = database->writer.connection;
    std::optional<sql::CarriedOver> carried;
    try {
        carried = sql::recordedCarryOver(connection, plan.movedTo);
        if (!carried)
            carried =
                sql::carryOverLocalWork(folder, plan, connection, std::chrono::system_clock::now());
    } catch (const sql::Error& e) {
        carried.reset();
        warn("the work of the old local store " + movedTo.string() +
             " could not be carried over yet (" + e.what() + "); trying again at the next start");
        // Until its counters are back, the device code must not go on where it was.
        try {
            sql::blankDeviceCode(connection);
        } catch (const sql::Error& blank) {
            warn(std::string("the new local store cannot be written: ") + blank.what());
            return Outcome::fail("Impossible d’ouvrir la base de données « " + db +
                                 " » : " + blank.what());
        }
    }
    if (carried) {
        sql::faultPoint("after-carry");
        sql::removeMarker(file);
        warn("the old local store is kept at " + movedTo.string() + "; carried over " +
             std::to_string(carried->operations) + " outbox operation(s) (" +
             std::to_string(carried->pendingOperations) + " pending) and " +
             std::to_string(carried->rows) + " row(s)" +
             (carried->outboxRead ? "" : "; its outbox could not be read") +
             (carried->problem.empty() ? "" : "; first problem: " + carried->problem));
    }
    report(db, file, plan, carried);
    keep(db, std::move(database));
    return Outcome::ok(db);
}

void SqlFacility::report(const std::string& db, const std::filesystem::path& file,
                         const sql::RecoveryPlan& plan,
                         const std::optional<sql::CarriedOver>& carried) {
    const auto movedTo = file.parent_path() / plan.movedTo;
    const auto movedText = movedTo.u8string();
    Json report = {{"reason", sql::reasonName(plan.why)},
                   {"movedTo", std::string(movedText.begin(), movedText.end())},
                   {"outboxRead", carried && carried->outboxRead},
                   {"operations", carried ? carried->operations : 0},
                   {"pendingOperations", carried ? carried->pendingOperations : 0},
                   {"finished", carried && carried->complete()},
                   {"message", sql::recoveryMessage(plan.why, movedTo, carried)}};
    std::lock_guard lock(mapMutex_);
    recoveries_[db] = std::move(report);
}

Outcome SqlFacility::recovery(const std::string& db) {
    std::lock_guard lock(mapMutex_);
    const auto it = recoveries_.find(db);
    return Outcome::ok(it == recoveries_.end() ? Json(nullptr) : it->second);
}

void SqlFacility::warn(const std::string& line) const {
    if (log_) log_(line);
}

Outcome SqlFacility::execute(const std::string& db, const std::string& query, const Json& values) {
    const auto database = find(db);
    if (!database) return Outcome::fail(notLoaded(db));
    std::lock_guard lock(database->writer.mutex);
    try {
        const auto changes = database->writer.run(query, values, nullptr);
        return Outcome::ok(Json::array({changes.rowsAffected, changes.lastInsertId}));
    } catch (const sql::Error& e) {
        return Outcome::fail(sql::messageOf(e));
    }
}

Outcome SqlFacility::select(const std::string& db, const std::string& query, const Json& values) {
    const auto database = find(db);
    if (!database) return Outcome::fail(notLoaded(db));
    sql::ConnectionRunner* reader = nullptr;
    if (const auto lock = database->takeReader(reader); reader) {
        try {
            sql::RowsJson rows;
            if (reader->readOnly(query, values, rows)) return Outcome::okText(rows.finish());
        } catch (const sql::Error& e) {
            return Outcome::fail(sql::messageOf(e));
        }
    }
    std::lock_guard lock(database->writer.mutex);
    try {
        sql::RowsJson rows;
        database->writer.run(query, values, &rows);
        return Outcome::okText(rows.finish());
    } catch (const sql::Error& e) {
        return Outcome::fail(sql::messageOf(e));
    }
}

Outcome SqlFacility::close(const std::optional<std::string>& db) {
    std::lock_guard lock(mapMutex_);
    if (!db) {
        open_.clear();
        return Outcome::ok(true);
    }
    if (open_.erase(*db) == 0) return Outcome::fail(notLoaded(*db));
    return Outcome::ok(true);
}

Outcome SqlFacility::batch(const std::string& db, const Json& statements) {
    if (!statements.is_array()) return Outcome::fail("Le lot doit être un tableau d’instructions.");
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const auto& s = statements[i];
        const bool hasRows = s.is_object() && s.contains("rows");
        const bool valid =
            s.is_object() && s.contains("query") && s["query"].is_string() &&
            (!s.contains("values") || s["values"].is_array() || s["values"].is_null()) &&
            !(hasRows && s.contains("values")) &&
            (!hasRows ||
             (s["rows"].is_array() && std::all_of(s["rows"].begin(), s["rows"].end(),
                                                  [](const Json& row) { return row.is_array(); })));
        if (!valid)
            return Outcome::fail("Instruction " + std::to_string(i + 1) +
                                 " du lot invalide : un objet {query, values} ou {query, rows} "
                                 "est attendu.");
    }
    const auto database = find(db);
    if (!database) return Outcome::fail(notLoaded(db));
    if (statements.empty()) return Outcome::ok(Json::array());

    std::lock_guard lock(database->writer.mutex);
    auto& connection = database->writer.connection;
    try {
        sql::Transaction transaction(connection);
        CommitGate gate(connection.handle());
        Json results = Json::array();
        static const Json kNoValues = Json::array();
        const auto runChecked = [&](const std::string& query, const Json& values) {
            sql::Changes changes;
            try {
                changes = database->writer.run(query, values, nullptr);
            } catch (const sql::Error&) {
                if (gate.refused()) throw sql::Error(kOwnTransaction);
                throw;
            }
            // A ROLLBACK among the statements would leave the rest to run outside any transaction.
            if (!connection.inTransaction()) throw sql::Error(kOwnTransaction);
            return changes;
        };
        for (const auto& s : statements) {
            const auto& query = s["query"].get_ref<const std::string&>();
            if (const auto rows = s.find("rows"); rows != s.end()) {
                // One statement text for many rows: the bulk writers' form, without the text
                // repeated in every entry. One answer for the whole entry.
                sql::Changes total;
                for (const Json& row : *rows) {
                    const sql::Changes changes = runChecked(query, row);
                    total.rowsAffected += changes.rowsAffected;
                    total.lastInsertId = changes.lastInsertId;
                }
                results.push_back(Json::array({total.rowsAffected, total.lastInsertId}));
                continue;
            }
            const auto it = s.find("values");
            const Json& values = (it == s.end() || it->is_null()) ? kNoValues : *it;
            const sql::Changes changes = runChecked(query, values);
            results.push_back(Json::array({changes.rowsAffected, changes.lastInsertId}));
        }
        gate.open();
        transaction.commit();
        return Outcome::ok(std::move(results));
    } catch (const sql::Error& e) {
        return Outcome::fail(sql::messageOf(e));
    }
}

}  // namespace orbeka
