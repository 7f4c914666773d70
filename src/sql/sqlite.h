#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

// A thin owner layer over the SQLite C API: handles are released by RAII and every failure
// becomes an `orbeka::sql::Error` carrying SQLite's own message.
namespace orbeka::sql {

class Error : public std::runtime_error {
  public:
    // `code`: SQLite's extended result code when the failure is SQLite's own, else 0.
    explicit Error(const std::string& message, int code = 0)
        : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }
    // SQLITE_CORRUPT or SQLITE_NOTADB: the file itself is unreadable, whatever is asked of it.
    bool isDamage() const {
        const int primary = code_ & 0xff;
        return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
    }

  private:
    int code_;
};

class Statement;

class Connection {
  public:
    // Opens (creating when absent) the file for reading and writing. The caller serialises use:
    // the connection is opened without SQLite's own mutex.
    static Connection open(const std::filesystem::path& file);
    // Opens an existing file for reading only; nothing is created and nothing written to it.
    static Connection openReadOnly(const std::filesystem::path& file);

    Connection(Connection&&) noexcept = default;
    Connection& operator=(Connection&&) noexcept = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return db_.get(); }
    std::string lastError() const { return sqlite3_errmsg(db_.get()); }

    // Runs every statement of `script`, discarding rows.
    void exec(const std::string& script);

    // Prepares the first statement of [cursor, end) and moves `cursor` past it. Answers an empty
    // statement when only whitespace and comments are left.
    Statement prepareNext(const char*& cursor, const char* end);
    Statement prepare(std::string_view sql);

    // True when [cursor, end) holds no statement, only whitespace and comments.
    bool onlyTrivia(const char* cursor, const char* end);

    std::int64_t totalChanges() const { return sqlite3_total_changes64(db_.get()); }
    // Rows written by the last INSERT, UPDATE or DELETE itself, without its triggers' writes.
    std::int64_t changes() const { return sqlite3_changes64(db_.get()); }
    std::int64_t lastInsertId() const { return sqlite3_last_insert_rowid(db_.get()); }
    bool inTransaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }

  private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    explicit Connection(sqlite3* db) : db_(db) {}
    static Connection openWith(const std::filesystem::path& file, int flags);
    [[noreturn]] void raise() const;

    std::unique_ptr<sqlite3, Closer> db_;
};

class Statement {
  public:
    Statement() = default;
    Statement(Statement&&) noexcept = default;
    Statement& operator=(Statement&&) noexcept = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return stmt_ != nullptr; }
    sqlite3_stmt* handle() const { return stmt_.get(); }

    int parameterCount() const { return sqlite3_bind_parameter_count(stmt_.get()); }
    // Text and blob bytes are not copied: they must outlive the next step() or reset().
    void bindNull(int index);
    void bindInt(int index, std::int64_t value);
    void bindDouble(int index, double value);
    void bindText(int index, std::string_view text);
    void bindTextCopy(int index, std::string_view text);
    void bindBlob(int index, const void* data, std::size_t size);

    // True while there is a row to read; false once done.
    bool step();
    // Ends the run (releasing its read snapshot) and forgets the bindings.
    void reset() noexcept;

    int columnCount() const { return sqlite3_column_count(stmt_.get()); }

  private:
    friend class Connection;
    struct Finalizer {
        void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
    };
    Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}

    void check(int rc);

    std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
    sqlite3* db_ = nullptr;
};

// Resets a statement when the scope ends, whatever way it ends, so that no read snapshot
// outlives the call that used it.
class ResetOnExit {
  public:
    explicit ResetOnExit(Statement& statement) : statement_(statement) {}
    ~ResetOnExit() { statement_.reset(); }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

  private:
    Statement& statement_;
};

// BEGIN IMMEDIATE in the constructor, so that the write lock is taken up front and waits under
// the busy timeout; rolls back in the destructor unless committed.
class Transaction {
  public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

  private:
    Connection& connection_;
    bool done_ = false;
};

}  // namespace orbeka::sql
