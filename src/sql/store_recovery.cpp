#include "sql/store_recovery.h"

#include "sql/sqlite.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#else
#include <io.h>
#endif

#ifndef ORBEKA_TEST_HOOKS
#define ORBEKA_TEST_HOOKS 0
#endif

namespace orbeka::sql {
namespace fs = std::filesystem;
namespace {

constexpr std::array<std::string_view, 2> kCompanions = {"-wal", "-shm"};

// The outbox entities whose rows live in a table of the same name.
constexpr std::array<std::string_view, 4> kEntityTables = {"orders", "payments", "customers",
                                                           "products"};

fs::path withSuffix(const fs::path& file, std::string_view suffix) {
    auto name = file.filename().native();
    name.append(suffix.begin(), suffix.end());
    return file.parent_path() / name;
}

std::string stamp(std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// A rename is durable only once the folder's entry is on disk.
void syncFolder(const fs::path& folder) {
#if !defined(_WIN32)
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
#else
    (void)folder;  // NTFS journals renames itself
#endif
}

bool anyExists(const fs::path& file) {
    std::error_code ec;
    if (fs::exists(file, ec)) return true;
    for (const auto suffix : kCompanions)
        if (fs::exists(withSuffix(file, suffix), ec)) return true;
    return false;
}

std::string sqlName(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

std::vector<std::string> columnsOf(Connection& connection, std::string_view table) {
    std::vector<std::string> names;
    auto info = connection.prepare("SELECT name FROM pragma_table_info(?)");
    ResetOnExit reset(info);
    info.bindTextCopy(1, table);
    while (info.step())
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(info.handle(), 0)));
    return names;
}

// Copies the rows of `table` matching `where` (with `key` bound to its one placeholder, when
// given) from `from` to `to`, by the columns both tables have. Gives the number of rows added.
std::int64_t copyRows(Connection& from, Connection& to, std::string_view table,
                      const std::string& where = {}, std::optional<std::string> key = {}) {
    const auto source = columnsOf(from, table);
    std::vector<std::string> common;
    for (const auto& name : columnsOf(to, table))
        for (const auto& other : source)
            if (sqlite3_stricmp(name.c_str(), other.c_str()) == 0) common.push_back(name);
    if (common.empty()) return 0;

    std::string list;
    std::string marks;
    for (const auto& name : common) {
        list += std::string(list.empty() ? "" : ", ") + sqlName(name);
        marks += marks.empty() ? "?" : ", ?";
    }
    auto read = from.prepare("SELECT " + list + " FROM " + sqlName(table) +
                             (where.empty() ? "" : " WHERE " + where));
    ResetOnExit resetRead(read);
    if (key) read.bindTextCopy(1, *key);
    auto write = to.prepare("INSERT OR IGNORE INTO " + sqlName(table) + " (" + list + ") VALUES (" +
                            marks + ")");
    std::int64_t added = 0;
    while (read.step()) {
        ResetOnExit resetWrite(write);
        for (int i = 0; i < static_cast<int>(common.size()); ++i) {
            if (sqlite3_bind_value(write.handle(), i + 1, sqlite3_column_value(read.handle(), i)) !=
                SQLITE_OK)
                throw StoreWriteError(to.lastError());
        }
        try {
            write.step();
        } catch (const Error& e) {
            throw StoreWriteError(e.what(), e.code());
        }
        added += sqlite3_changes64(to.handle());
    }
    return added;
}

struct Reference {
    std::string entity;
    std::string id;
};

// Adds to `refs` the rows `query` names (entity, id); those read before a failure are kept.
void addReferences(Connection& old, const std::string& query, std::vector<Reference>& refs) {
    auto read = old.prepare(query);
    ResetOnExit reset(read);
    while (read.step()) {
        const auto* entity = sqlite3_column_text(read.handle(), 0);
        const auto* id = sqlite3_column_text(read.handle(), 1);
        if (entity && id)
            refs.push_back(
                {reinterpret_cast<const char*>(entity), reinterpret_cast<const char*>(id)});
    }
}

bool hasColumn(Connection& connection, std::string_view table, std::string_view column) {
    for (const auto& name : columnsOf(connection, table))
        if (sqlite3_stricmp(name.c_str(), std::string(column).c_str()) == 0) return true;
    return false;
}

bool tableExists(Connection& connection, std::string_view table) {
    return !columnsOf(connection, table).empty();
}

// Runs one write of the carry-over on the new store.
std::int64_t writeFresh(Connection& fresh, const std::string& query,
                        const std::vector<std::string>& values = {}) {
    try {
        auto statement = fresh.prepare(query);
        ResetOnExit reset(statement);
        for (std::size_t i = 0; i < values.size(); ++i)
            statement.bindTextCopy(static_cast<int>(i + 1), values[i]);
        while (statement.step()) {
        }
        return fresh.changes();
    } catch (const StoreWriteError&) {
        throw;
    } catch (const Error& e) {
        throw StoreWriteError(e.what(), e.code());
    }
}

// A sale is written in one transaction, so its outbox payloads hold it whole: the order's
// payload its lines, each payment's payload the payment. A line or a payment the old file could
// not give back is rebuilt from them, so that a sale that is complete is not held back as
// incomplete for what a damaged page took.
std::int64_t rebuildSalesFromPayloads(Connection& fresh) {
    std::int64_t rebuilt = 0;
    std::vector<std::pair<std::string, std::string>> shortOrders;  // order id, payload
    {
        // The create with the most lines: a re-queued one is built from the lines it found.
        auto read = fresh.prepare(
            "SELECT o.id, (SELECT x.payload FROM _outbox x WHERE x.entity = 'orders' "
            "AND x.entity_id = o.id AND x.op_type = 'create' AND json_valid(x.payload) "
            "AND json_type(x.payload, '$.products') = 'array' "
            "ORDER BY json_array_length(x.payload, '$.products') DESC, x.created_at LIMIT 1) AS p "
            "FROM orders o WHERE o._sync_status != 'synced'");
        ResetOnExit reset(read);
        while (read.step()) {
            const auto* id = sqlite3_column_text(read.handle(), 0);
            const auto* payload = sqlite3_column_text(read.handle(), 1);
            if (id && payload)
                shortOrders.emplace_back(reinterpret_cast<const char*>(id),
                                         reinterpret_cast<const char*>(payload));
        }
    }
    for (const auto& [id, payload] : shortOrders) {
        auto count = fresh.prepare(
            "SELECT (SELECT count(*) FROM order_products WHERE order_id = ?1) < "
            "json_array_length(?2, '$.products')");
        ResetOnExit reset(count);
        count.bindTextCopy(1, id);
        count.bindTextCopy(2, payload);
        if (!count.step() || sqlite3_column_int(count.handle(), 0) == 0) continue;
        writeFresh(fresh, "DELETE FROM order_products WHERE order_id = ?", {id});
        // Line ids ascend in the cart's order, as the till hands them out: lines are read back
        // by (created_at, id).
        rebuilt += writeFresh(
            fresh,
            "INSERT OR IGNORE INTO order_products (id, order_id, product_id, variant_id, title, "
            "price, quantity, metadata, created_at) "
            "SELECT ?1 || '-' || printf('%04d', j.key), ?1, json_extract(j.value, '$.product_id'), "
            "coalesce(json_extract(j.value, '$.variant_id'), json_extract(j.value, "
            "'$.product_id')), "
            "json_extract(j.value, '$.title'), json_extract(j.value, '$.price'), "
            "json_extract(j.value, '$.quantity'), NULL, "
            "(SELECT created_at FROM orders WHERE id = ?1) "
            "FROM json_each(?2, '$.products') j",
            {id, payload});
    }
    rebuilt += writeFresh(
        fresh,
        "INSERT OR IGNORE INTO payments (id, order_id, company_id, shop_id, treasury_account_id, "
        "treasury_account_label, method, amount, metadata, created_at, updated_at, "
        "_local_updated_at, _sync_status) "
        "SELECT x.entity_id, json_extract(x.payload, '$.order_id'), "
        "json_extract(x.payload, '$.company_id'), json_extract(x.payload, '$.shop_id'), "
        "json_extract(x.payload, '$.treasury_account_id'), "
        "json_extract(x.payload, '$.treasury_account_label'), json_extract(x.payload, '$.method'), "
        "json_extract(x.payload, '$.amount'), json_extract(x.payload, '$.metadata'), "
        "x.created_at, x.created_at, x.created_at, "
        "CASE x.status WHEN 'pending' THEN 'pending' ELSE 'error' END "
        "FROM _outbox x WHERE x.entity = 'payments' AND x.op_type = 'create' "
        "AND json_valid(x.payload) "
        "AND EXISTS (SELECT 1 FROM orders o WHERE o.id = json_extract(x.payload, '$.order_id')) "
        "AND NOT EXISTS (SELECT 1 FROM payments p WHERE p.id = x.entity_id)");
    return rebuilt;
}

constexpr const char* kRecordTable =
    "CREATE TABLE IF NOT EXISTS _store_recovery ("
    "moved_to TEXT PRIMARY KEY, reason TEXT NOT NULL, outbox_read INTEGER NOT NULL, "
    "counters_read INTEGER NOT NULL, operations INTEGER NOT NULL, "
    "pending_operations INTEGER NOT NULL, rows INTEGER NOT NULL, problem TEXT, "
    "complete INTEGER NOT NULL, recovered_at INTEGER NOT NULL)";

CarriedOver carriedFrom(const Statement& row, int first) {
    CarriedOver carried;
    carried.outboxRead = sqlite3_column_int(row.handle(), first) != 0;
    carried.countersRead = sqlite3_column_int(row.handle(), first + 1) != 0;
    carried.operations = sqlite3_column_int64(row.handle(), first + 2);
    carried.pendingOperations = sqlite3_column_int64(row.handle(), first + 3);
    carried.rows = sqlite3_column_int64(row.handle(), first + 4);
    const auto* problem = sqlite3_column_text(row.handle(), first + 5);
    if (problem) carried.problem = reinterpret_cast<const char*>(problem);
    return carried;
}

constexpr const char* kRecordColumns =
    "outbox_read, counters_read, operations, pending_operations, rows, problem";

void syncFile(std::FILE* file) {
    std::fflush(file);
#if !defined(_WIN32)
    ::fsync(::fileno(file));
#else
    ::_commit(::_fileno(file));
#endif
}

// By the path itself: on Windows a narrow name goes through the ANSI code page, which cannot
// spell every user's folder.
std::FILE* openFile(const fs::path& path, bool write) {
#if defined(_WIN32)
    return ::_wfopen(path.c_str(), write ? L"wb" : L"rb");
#else
    return std::fopen(path.c_str(), write ? "wb" : "rb");
#endif
}

}  // namespace

std::string_view reasonName(Unusable why) { return why == Unusable::Damaged ? "damaged" : "newer"; }

fs::path markerFor(const fs::path& file) { return withSuffix(file, "-recovery"); }

std::optional<RecoveryPlan> planMove(const fs::path& file, Unusable why,
                                     std::chrono::system_clock::time_point now) {
    const std::string base =
        file.stem().string() + "-" + std::string(reasonName(why)) + "-" + stamp(now);
    const std::string ext = file.extension().string();
    fs::path target = file.parent_path() / (base + ext);
    for (int n = 2; anyExists(target); ++n) {
        if (n > 99) return std::nullopt;
        target = file.parent_path() / (base + "-" + std::to_string(n) + ext);
    }
    RecoveryPlan plan{why, target.filename().string(), {}};
    std::error_code ec;
    for (const auto suffix : kCompanions)
        if (fs::exists(withSuffix(file, suffix), ec)) plan.pieces.emplace_back(suffix);
    plan.pieces.emplace_back();
    return plan;
}

std::optional<std::string> writeMarker(const fs::path& file, const RecoveryPlan& plan) {
    const auto marker = markerFor(file);
    const auto temporary = withSuffix(marker, ".tmp");
    const std::string text = nlohmann::json{
        {"reason", reasonName(plan.why)},
        {"movedTo", plan.movedTo},
        {"pieces", plan.pieces}}.dump();
    try {
        faultPoint("full-marker");
    } catch (const Error& e) {
        return std::string(e.what());
    }
    std::FILE* out = openFile(temporary, true);
    if (!out) return "cannot write " + temporary.string();
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    syncFile(out);
    const bool closed = std::fclose(out) == 0;
    std::error_code ec;
    if (!written || !closed) {
        fs::remove(temporary, ec);
        return "cannot write " + temporary.string();
    }
    fs::rename(temporary, marker, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return "cannot write " + marker.string() + ": " + ec.message();
    }
    syncFolder(file.parent_path());
    return std::nullopt;
}

std::optional<RecoveryPlan> readMarker(const fs::path& file, std::string& problem) {
    const auto marker = markerFor(file);
    std::error_code ec;
    if (!fs::exists(marker, ec)) return std::nullopt;
    std::FILE* in = openFile(marker, false);
    if (!in) {
        problem = "cannot read " + marker.string();
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
    std::fclose(in);
    try {
        const auto json = nlohmann::json::parse(text);
        RecoveryPlan plan;
        const auto reason = json.at("reason").get<std::string>();
        if (reason != "damaged" && reason != "newer") throw std::runtime_error("unknown reason");
        plan.why = reason == "damaged" ? Unusable::Damaged : Unusable::Newer;
        plan.movedTo = json.at("movedTo").get<std::string>();
        plan.pieces = json.at("pieces").get<std::vector<std::string>>();
        // Only a name of this folder, and only the pieces a move takes.
        if (plan.movedTo.empty() || plan.movedTo == "." || plan.movedTo == ".." ||
            fs::path(plan.movedTo).filename() != fs::path(plan.movedTo))
            throw std::runtime_error("bad file name");
        for (const auto& piece : plan.pieces)
            if (piece != "" && piece != "-wal" && piece != "-shm")
                throw std::runtime_error("bad piece");
        return plan;
    } catch (const std::exception& e) {
        problem = marker.string() + ": " + e.what();
        return std::nullopt;
    }
}

void removeMarker(const fs::path& file) {
    std::error_code ec;
    if (fs::remove(markerFor(file), ec)) syncFolder(file.parent_path());
}

std::optional<std::string> finishMove(const fs::path& file, const RecoveryPlan& plan) {
    const auto target = file.parent_path() / plan.movedTo;
    std::error_code ec;
    bool moved = false;
    for (const auto& piece : plan.pieces) {
        if (piece.empty()) {
            // The companions are where they belong before the file itself goes.
            if (moved) syncFolder(file.parent_path());
            faultPoint("mid-move");
        }
        const auto from = withSuffix(file, piece);
        const auto to = withSuffix(target, piece);
        if (!fs::exists(from, ec) || fs::exists(to, ec)) continue;
        fs::rename(from, to, ec);
        if (ec) return "cannot move " + from.string() + ": " + ec.message();
        moved = true;
    }
    if (moved) syncFolder(file.parent_path());
    return std::nullopt;
}

CarriedOver carryOverLocalWork(const fs::path& folder, const RecoveryPlan& plan, Connection& fresh,
                               std::chrono::system_clock::time_point now) {
    CarriedOver carried;
    const auto note = [&carried](const std::string& what, const Error& e) {
        if (carried.problem.empty()) carried.problem = what + ": " + e.what();
    };
    std::optional<Connection> old;
    try {
        old.emplace(Connection::openReadOnly(folder / plan.movedTo));
    } catch (const Error& e) {
        note("open", e);
    }

    std::optional<Transaction> transaction;
    try {
        transaction.emplace(fresh);
    } catch (const Error& e) {
        throw StoreWriteError(e.what(), e.code());
    }
    if (old) {
        std::vector<Reference> refs;
        try {
            carried.operations = copyRows(*old, fresh, "_outbox");
            if (hasColumn(*old, "_outbox", "status")) {
                // The old file's own: the new store may have sales of its own by now.
                auto pending =
                    old->prepare("SELECT count(*) FROM _outbox WHERE status = 'pending'");
                ResetOnExit reset(pending);
                if (pending.step())
                    carried.pendingOperations = sqlite3_column_int64(pending.handle(), 0);
            }
            if (tableExists(*old, "_outbox"))
                addReferences(*old, "SELECT entity, entity_id FROM _outbox", refs);
            carried.outboxRead = true;
        } catch (const StoreWriteError&) {
            throw;
        } catch (const Error& e) {
            note("_outbox", e);
        }
        faultPoint("mid-carry");
        faultPoint("full-carry");
        // Rows not yet synced are unsent work too, even without an operation (an older build
        // could stop between the two): the sync queues one for them.
        for (const std::string_view table : {"orders", "payments", "customers"}) {
            try {
                if (hasColumn(*old, table, "_sync_status"))
                    addReferences(*old,
                                  "SELECT '" + std::string(table) + "', id FROM " + sqlName(table) +
                                      " WHERE _sync_status != 'synced'",
                                  refs);
            } catch (const Error& e) {
                note(std::string(table), e);
            }
        }
        for (const auto& ref : refs) {
            try {
                for (const auto table : kEntityTables) {
                    if (ref.entity != table) continue;
                    carried.rows += copyRows(*old, fresh, table, "id = ?", ref.id);
                    if (table == "orders") {
                        carried.rows +=
                            copyRows(*old, fresh, "order_products", "order_id = ?", ref.id);
                        carried.rows += copyRows(*old, fresh, "payments", "order_id = ?", ref.id);
                    }
                }
            } catch (const StoreWriteError&) {
                throw;
            } catch (const Error& e) {
                note(ref.entity + " " + ref.id, e);
            }
        }
        // The ledger of the till's own sales is nowhere else: the platform's copies of the orders
        // come back with the next pull, but not who sold them nor each tax.
        for (const std::string_view table :
             {"pos_counters", "pos_drafts", "sale_ledger", "sale_ledger_taxes"}) {
            try {
                copyRows(*old, fresh, table);
                if (table == "pos_counters") carried.countersRead = true;
            } catch (const StoreWriteError&) {
                throw;
            } catch (const Error& e) {
                note(std::string(table), e);
            }
        }
        // The code goes only with its counters: on its own it would start them over.
        if (carried.countersRead) {
            try {
                // A code left blank by an earlier try that could not carry the counters, and
                // not yet replaced by the till, gives way to the old one.
                writeFresh(fresh, "DELETE FROM _device WHERE id = 1 AND code = ''");
                copyRows(*old, fresh, "_device");
            } catch (const StoreWriteError&) {
                throw;
            } catch (const Error& e) {
                note("_device", e);
            }
        }
    }
    if (!carried.countersRead) blankDeviceCode(fresh);
    carried.rows += rebuildSalesFromPayloads(fresh);

    try {
        fresh.exec(kRecordTable);
        auto record = fresh.prepare(
            "INSERT OR REPLACE INTO _store_recovery (moved_to, reason, outbox_read, "
            "counters_read, operations, pending_operations, rows, problem, complete, "
            "recovered_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        ResetOnExit resetRecord(record);
        record.bindTextCopy(1, plan.movedTo);
        record.bindTextCopy(2, reasonName(plan.why));
        record.bindInt(3, carried.outboxRead);
        record.bindInt(4, carried.countersRead);
        record.bindInt(5, carried.operations);
        record.bindInt(6, carried.pendingOperations);
        record.bindInt(7, carried.rows);
        if (carried.problem.empty())
            record.bindNull(8);
        else
            record.bindTextCopy(8, carried.problem);
        record.bindInt(9, carried.complete());
        record.bindInt(
            10,
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
        record.step();
        transaction->commit();
    } catch (const StoreWriteError&) {
        throw;
    } catch (const Error& e) {
        throw StoreWriteError(e.what(), e.code());
    }
    return carried;
}

std::optional<CarriedOver> recordedCarryOver(Connection& fresh, const std::string& movedTo) {
    if (!tableExists(fresh, "_store_recovery")) return std::nullopt;
    auto read = fresh.prepare(std::string("SELECT ") + kRecordColumns +
                              " FROM _store_recovery WHERE moved_to = ?");
    ResetOnExit reset(read);
    read.bindTextCopy(1, movedTo);
    if (!read.step()) return std::nullopt;
    return carriedFrom(read, 0);
}

void blankDeviceCode(Connection& fresh) {
    writeFresh(fresh, "INSERT OR IGNORE INTO _device (id, code) VALUES (1, '')");
}

std::optional<Unfinished> unfinishedRecovery(Connection& store, const fs::path& folder) {
    if (!tableExists(store, "_store_recovery")) return std::nullopt;
    auto read = store.prepare(std::string("SELECT moved_to, reason, ") + kRecordColumns +
                              " FROM _store_recovery WHERE complete = 0 "
                              "ORDER BY recovered_at DESC");
    ResetOnExit reset(read);
    while (read.step()) {
        const auto* name = sqlite3_column_text(read.handle(), 0);
        const auto* reason = sqlite3_column_text(read.handle(), 1);
        if (!name || !reason) continue;
        Unfinished found;
        found.plan.movedTo = reinterpret_cast<const char*>(name);
        found.plan.why = std::string_view(reinterpret_cast<const char*>(reason)) == "newer"
                             ? Unusable::Newer
                             : Unusable::Damaged;
        std::error_code ec;
        // Once the file is taken away, there is nothing left to tell the user about.
        if (!fs::exists(folder / found.plan.movedTo, ec)) continue;
        found.carried = carriedFrom(read, 2);
        return found;
    }
    return std::nullopt;
}

std::string recoveryMessage(Unusable why, const fs::path& movedTo,
                            const std::optional<CarriedOver>& carried) {
    std::string text = why == Unusable::Damaged
                           ? "La base locale était illisible"
                           : "La base locale provient d’une version plus récente de l’application";
    const auto path = movedTo.u8string();
    text += " ; elle a été mise de côté dans « " + std::string(path.begin(), path.end()) +
            " » et une nouvelle base a été créée";
    if (!carried)
        return text +
               " ; ses opérations en attente d’envoi n’ont pas encore pu y être reprises, un "
               "nouvel essai aura lieu au prochain démarrage.";
    if (!carried->outboxRead)
        text += " ; ses opérations en attente d’envoi n’ont pas pu être relues";
    else if (carried->pendingOperations == 1)
        text += " ; l’opération en attente d’envoi y a été reprise";
    else if (carried->pendingOperations > 1)
        text += " ; les " + std::to_string(carried->pendingOperations) +
                " opérations en attente d’envoi y ont été reprises";
    if (carried->outboxRead && !carried->problem.empty())
        text += carried->pendingOperations > 0
                    ? ", mais une partie de ses données n’a pas pu être relue"
                    : " ; une partie de ses données n’a pas pu être relue";
    return text + ".";
}

void faultPoint([[maybe_unused]] std::string_view step) {
#if ORBEKA_TEST_HOOKS
    // ORBEKA_TEST_FAULT=recovery:<step> stops a recovery of the local store at that step, for
    // the tests and the soak runs that cut one short. Honoured only in test builds.
    //   Steps where the process ends at once with status 86, as a kill would end it (no
    //   clean-up, no checkpoint, no destructor):
    //     after-marker   the marker is on disk, nothing moved yet
    //     mid-move       the old file's -wal and -shm moved, the file itself not yet
    //     after-move     every piece moved, no new store yet
    //     after-create   the new store created and migrated, nothing carried over
    //     mid-carry      inside the carry-over's transaction, the outbox copied, not committed
    //     after-carry    the carry-over committed, the marker not yet removed
    //   Steps whose write fails as on a full disk (the load goes on as it would then):
    //     full-marker    writing the marker (nothing is moved; the load fails)
    //     full-create    creating the new store (the load fails)
    //     full-carry     the carry-over (the new store is used; carried at the next start)
    const char* value = std::getenv("ORBEKA_TEST_FAULT");
    if (!value) return;
    const std::string_view wanted(value);
    constexpr std::string_view kPrefix = "recovery:";
    if (!wanted.starts_with(kPrefix) || wanted.substr(kPrefix.size()) != step) return;
    if (step.starts_with("full-")) throw StoreWriteError("database or disk is full", SQLITE_FULL);
    std::_Exit(86);
#endif
}

}  // namespace orbeka::sql
