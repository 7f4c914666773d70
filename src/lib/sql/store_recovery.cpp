/*
 * Sets an unusable database file aside and rescues unsent local work into a new one. moveAside
 * renames the file with its SQLite companions, undoing the renames if one fails.
 * carryOverLocalWork then reads the old file and copies the outbox, the rows it refers to, and the
 * counters and drafts. A read error in one part is noted while the others go on, and
 * recoveryMessage puts the result into a sentence for the user.
 */
#include "store_recovery.h"

#include "sqlite.h"

#include <array>
#include <ctime>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace orbeka::sql {
namespace fs = std::filesystem;
namespace {

// SQLite finds these files by the database's full name plus the suffix, as in "orbeka.db-wal", so
// they have to be renamed along with it.
constexpr std::array<std::string_view, 2> kCompanions = {"-wal", "-shm"};

// The outbox entities whose rows live in a table of the same name.
constexpr std::array<std::string_view, 4> kEntityTables = {"orders", "payments", "customers",
                                                           "products"};

fs::path withSuffix(const fs::path& file, std::string_view suffix) {
    // The native form keeps non-ASCII names intact on Windows, where it is wide text. The suffix
    // is copied character by character, which suits ASCII only.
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
    // A failure here is ignored: the renames have already taken place, and only their durability
    // is at stake.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
#else
    (void)folder;  // NTFS journals renames itself
#endif
}

// A companion alone also makes a name taken: SQLite would treat a stray "-wal" beside the moved
// file as that file's own.
bool anyExists(const fs::path& file) {
    std::error_code ec;
    if (fs::exists(file, ec)) return true;
    for (const auto suffix : kCompanions)
        if (fs::exists(withSuffix(file, suffix), ec)) return true;
    return false;
}

// Identifiers cannot be bound as parameters, so they are quoted, with inner quotes doubled: a"b
// becomes "a""b".
std::string sqlName(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

// A table that does not exist gives an empty list rather than an error; copyRows and referencesOf
// rely on this to skip it.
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
    // The two schemas may differ. With old columns id, total, note and new columns id, total, tax,
    // only id and total are copied, and tax gets its default.
    const auto source = columnsOf(from, table);
    std::vector<std::string> common;
    for (const auto& name : columnsOf(to, table))
        for (const auto& other : source)
            if (sqlite3_stricmp(name.c_str(), other.c_str()) == 0) common.push_back(name);
    if (common.empty()) return 0;

    // Both statements use this one list, so result column i and parameter i + 1 are the same
    // field.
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
    // OR IGNORE leaves a row that is already there untouched, so an order named by several outbox
    // operations is copied once.
    auto write = to.prepare("INSERT OR IGNORE INTO " + sqlName(table) + " (" + list + ") VALUES (" +
                            marks + ")");
    std::int64_t added = 0;
    while (read.step()) {
        ResetOnExit resetWrite(write);
        for (int i = 0; i < static_cast<int>(common.size()); ++i) {
            // Binding the value itself keeps its SQLite type, including NULL and blobs. Parameters
            // count from 1, columns from 0.
            if (sqlite3_bind_value(write.handle(), i + 1, sqlite3_column_value(read.handle(), i)) !=
                SQLITE_OK)
                throw Error(to.lastError());
        }
        write.step();
        // An ignored insert changes 0 rows, so only rows really added are counted.
        added += sqlite3_changes64(to.handle());
    }
    return added;
}

struct Reference {
    std::string entity;
    std::string id;
};

// Lists the row behind each outbox operation, repeats included; an entry with a NULL entity or id
// points to no row and is skipped.
std::vector<Reference> referencesOf(Connection& old) {
    std::vector<Reference> refs;
    if (columnsOf(old, "_outbox").empty()) return refs;
    auto read = old.prepare("SELECT entity, entity_id FROM _outbox");
    ResetOnExit reset(read);
    while (read.step()) {
        const auto* entity = sqlite3_column_text(read.handle(), 0);
        const auto* id = sqlite3_column_text(read.handle(), 1);
        if (entity && id)
            refs.push_back(
                {reinterpret_cast<const char*>(entity), reinterpret_cast<const char*>(id)});
    }
    return refs;
}

}  // namespace

// Renames orbeka.db to orbeka-damaged-STAMP.db or orbeka-newer-STAMP.db in the same folder and
// returns the new path, or no path and the reason. After a failure the files already moved are
// renamed back.
MoveResult moveAside(const fs::path& file, Unusable why,
                     std::chrono::system_clock::time_point now) {
    const std::string base = file.stem().string() + "-" +
                             (why == Unusable::Damaged ? "damaged" : "newer") + "-" + stamp(now);
    const std::string ext = file.extension().string();
    fs::path target = file.parent_path() / (base + ext);
    // A taken name gets "-2", then "-3" and so on up to "-99" before the move is given up.
    for (int n = 2; anyExists(target); ++n) {
        if (n > 99) return {std::nullopt, "no free name beside " + file.string()};
        target = file.parent_path() / (base + "-" + std::to_string(n) + ext);
    }

    std::vector<std::pair<fs::path, fs::path>> moved;
    const auto undo = [&moved] {
        std::error_code ignored;
        for (auto it = moved.rbegin(); it != moved.rend(); ++it)
            fs::rename(it->second, it->first, ignored);
    };
    std::error_code ec;
    // The write-ahead log can hold commits that are not yet in the main file, and left behind it
    // would sit beside the next database of this name. The main file goes last, so a companion
    // that cannot be moved leaves it in place.
    for (const auto suffix : kCompanions) {
        const auto from = withSuffix(file, suffix);
        if (!fs::exists(from, ec)) continue;
        const auto to = withSuffix(target, suffix);
        fs::rename(from, to, ec);
        if (ec) {
            undo();
            return {std::nullopt, "cannot move " + from.string() + ": " + ec.message()};
        }
        moved.emplace_back(from, to);
    }
    fs::rename(file, target, ec);
    if (ec) {
        undo();
        return {std::nullopt, "cannot move " + file.string() + ": " + ec.message()};
    }
    syncFolder(file.parent_path());
    return {target, {}};
}

CarriedOver carryOverLocalWork(const fs::path& oldFile, Connection& fresh) {
    CarriedOver carried;
    // Keeps the first problem only; later ones often follow from it.
    const auto note = [&carried](const std::string& what, const Error& e) {
        if (carried.problem.empty()) carried.problem = what + ": " + e.what();
    };
    // Optional, because the connection is opened inside the try block but used after it.
    std::optional<Connection> old;
    try {
        old.emplace(Connection::openReadOnly(oldFile));
    } catch (const Error& e) {
        note("open", e);
        return carried;
    }

    Transaction transaction(fresh);
    std::vector<Reference> refs;
    try {
        carried.operations = copyRows(*old, fresh, "_outbox");
        refs = referencesOf(*old);
        // Set only once both the operations and their references have been read. Otherwise refs is
        // empty and the loop below copies nothing.
        carried.outboxRead = true;
    } catch (const Error& e) {
        note("_outbox", e);
    }
    for (const auto& ref : refs) {
        // One try per reference, so an unreadable row costs that row and not the rest.
        try {
            for (const auto table : kEntityTables) {
                // The entity is text from the old file; only a name on the fixed list gets as far
                // as the SQL.
                if (ref.entity != table) continue;
                carried.rows += copyRows(*old, fresh, table, "id = ?", ref.id);
                if (table == "orders")
                    carried.rows += copyRows(*old, fresh, "order_products", "order_id = ?", ref.id);
            }
        } catch (const Error& e) {
            note(ref.entity + " " + ref.id, e);
        }
    }
    // Copied whole, whatever became of the outbox, and not counted in carried.rows.
    for (const std::string_view table : {"pos_counters", "pos_drafts"}) {
        try {
            copyRows(*old, fresh, table);
        } catch (const Error& e) {
            note(std::string(table), e);
        }
    }
    if (carried.outboxRead) {
        // Counted in the new database, so the figure covers what has arrived there and leaves out
        // operations in another state.
        auto pending = fresh.prepare("SELECT count(*) FROM _outbox WHERE status = 'pending'");
        ResetOnExit reset(pending);
        if (pending.step()) carried.pendingOperations = sqlite3_column_int64(pending.handle(), 0);
    }
    transaction.commit();
    return carried;
}

// With the outbox read and no pending operation, the text says nothing about operations. The path
// is taken as UTF-8 to match the French text around it.
std::string recoveryMessage(Unusable why, const fs::path& movedTo, const CarriedOver& carried) {
    std::string text = why == Unusable::Damaged
                           ? "La base locale était illisible"
                           : "La base locale provient d’une version plus récente de l’application";
    const auto path = movedTo.u8string();
    text += " ; elle a été mise de côté dans « " + std::string(path.begin(), path.end()) +
            " » et une nouvelle base a été créée";
    if (!carried.outboxRead)
        text += " ; ses opérations en attente d’envoi n’ont pas pu être relues";
    else if (carried.pendingOperations == 1)
        text += " ; l’opération en attente d’envoi y a été reprise";
    else if (carried.pendingOperations > 1)
        text += " ; les " + std::to_string(carried.pendingOperations) +
                " opérations en attente d’envoi y ont été reprises";
    return text + ".";
}

}  // namespace orbeka::sql
