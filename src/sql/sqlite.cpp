/*
 * Opens database files, compiles and runs SQL and wraps transactions, turning failed result codes
 * into Error exceptions. A Connection compiles SQL into Statements, which are bound, stepped until
 * no row is left, then reset before they are bound again. Error texts are read from the connection
 * handle right after the failing call, since a later call on it could replace them.
 */
#include "sql/sqlite.h"

#include <climits>

namespace orbeka::sql {

Connection Connection::openWith(const std::filesystem::path& file, int flags) {
    // SQLite takes UTF-8 names on every platform.
    const auto name = file.u8string();
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &raw,
                                   flags | SQLITE_OPEN_NOMUTEX, nullptr);
    Connection connection(raw);  // owns the handle even when opening failed
    // SQLite gives no handle when it could not even allocate one; text and code then come from rc
    // alone.
    if (rc != SQLITE_OK)
        throw Error(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc),
                    raw ? sqlite3_extended_errcode(raw) : rc);
    sqlite3_extended_result_codes(raw, 1);
    return connection;
}

Connection Connection::open(const std::filesystem::path& file) {
    return openWith(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

Connection Connection::openReadOnly(const std::filesystem::path& file) {
    return openWith(file, SQLITE_OPEN_READONLY);
}

void Connection::raise() const { throw Error(lastError(), sqlite3_extended_errcode(db_.get())); }

void Connection::exec(const std::string& script) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_.get(), script.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw Error(text, sqlite3_extended_errcode(db_.get()));
    }
}

Statement Connection::prepareNext(const char*& cursor, const char* end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const auto length = end - cursor;
    // sqlite3_prepare_v2 takes the length as an int, which a longer script would overflow.
    if (length > INT_MAX) throw Error("query too long");
    const int rc = sqlite3_prepare_v2(db_.get(), cursor, static_cast<int>(length), &stmt, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        raise();
    }
    // Moves on success only. For "SELECT 1; SELECT 2" it now points just after the first
    // semicolon, so the next call compiles the second.
    cursor = tail ? tail : end;
    return Statement(stmt, db_.get());
}

Statement Connection::prepare(std::string_view sql) {
    const char* cursor = sql.data();
    return prepareNext(cursor, sql.data() + sql.size());
}

// Compiles the text instead of scanning it: success without a statement means nothing to run,
// while a syntax error counts as content and gives false.
bool Connection::onlyTrivia(const char* cursor, const char* end) {
    if (cursor == end) return true;
    sqlite3_stmt* stmt = nullptr;
    const int rc =
        sqlite3_prepare_v2(db_.get(), cursor, static_cast<int>(end - cursor), &stmt, nullptr);
    const bool empty = rc == SQLITE_OK && stmt == nullptr;
    sqlite3_finalize(stmt);
    return empty;
}

void Statement::check(int rc) {
    if (rc != SQLITE_OK) throw Error(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
}

void Statement::bindNull(int index) { check(sqlite3_bind_null(stmt_.get(), index)); }

void Statement::bindInt(int index, std::int64_t value) {
    check(sqlite3_bind_int64(stmt_.get(), index, value));
}

void Statement::bindDouble(int index, double value) {
    check(sqlite3_bind_double(stmt_.get(), index, value));
}

void Statement::bindText(int index, std::string_view text) {
    check(sqlite3_bind_text64(stmt_.get(), index, text.data(), text.size(), SQLITE_STATIC,
                              SQLITE_UTF8));
}

void Statement::bindTextCopy(int index, std::string_view text) {
    check(sqlite3_bind_text64(stmt_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT,
                              SQLITE_UTF8));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so they may be released once this returns.
void Statement::bindBlob(int index, const void* data, std::size_t size) {
    check(sqlite3_bind_blob64(stmt_.get(), index, data, size, SQLITE_TRANSIENT));
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw Error(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
}

// sqlite3_reset repeats the error of the last step, which step() has already thrown, so its result
// is ignored. Clearing the bindings drops the pointers bindText left to the caller's memory.
void Statement::reset() noexcept {
    if (!stmt_) return;
    sqlite3_reset(stmt_.get());
    sqlite3_clear_bindings(stmt_.get());
}

Transaction::Transaction(Connection& connection) : connection_(connection) {
    // If this throws, the object was never built and its destructor does not run.
    connection_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    // SQLite rolls back by itself after some failures (disk full, I/O error); a second rollback
    // would only fail.
    if (!done_ && connection_.inTransaction())
        sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    connection_.exec("COMMIT");
    // Reached only when COMMIT succeeded; if it fails with the transaction still open, the
    // destructor rolls back.
    done_ = true;
}

}  // namespace orbeka::sql
