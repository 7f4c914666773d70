#pragma once

#include "core/outcome.h"
#include "sql/sqlite.h"
#include "sql/statement_json.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace orbeka::sql {

// Prepared statements kept per connection, keyed by their SQL text: the data layer repeats the
// same few statements (a page of upserts is one statement a thousand times).
class StatementCache {
  public:
    Statement* find(const std::string& sql) {
        const auto it = statements_.find(sql);
        return it == statements_.end() ? nullptr : &it->second;
    }
    Statement& insert(const std::string& sql, Statement statement) {
        if (statements_.size() >= kCapacity) statements_.clear();
        return statements_.insert_or_assign(sql, std::move(statement)).first->second;
    }

  private:
    static constexpr std::size_t kCapacity = 128;
    std::unordered_map<std::string, Statement> statements_;
};

struct Changes {
    std::int64_t rowsAffected = 0;
    std::int64_t lastInsertId = 0;
};

// One connection with its prepared statements, used by one call at a time (under `mutex`).
struct ConnectionRunner {
    explicit ConnectionRunner(Connection c) : connection(std::move(c)) {}

    std::mutex mutex;
    Connection connection;
    StatementCache cache;  // declared after the connection: finalised before it closes

    // Runs every statement of `query`, writing the rows read to `rows` when given. Values are
    // bound only when the text holds a single statement; a script of several statements takes
    // none. Throws sql::Error.
    Changes run(const std::string& query, const Json& values, RowsJson* rows);

    // Runs `query` when it is one statement that only reads; false leaves it to the writer.
    bool readOnly(const std::string& query, const Json& values, RowsJson& rows);

  private:
    void runOne(Statement& statement, const Json& values, RowsJson* rows);
};

}  // namespace orbeka::sql
