/*
 * Runs SQL text on one connection, keeping prepared statements for texts that hold a single
 * statement. Such a statement goes through the cache and may take values, while a script is
 * prepared and run piece by piece and is not cached. The read-only path answers false before
 * running anything it does not accept, so the caller can pass the same query to the general path.
 */
#include "sql/connection_runner.h"

#include "sql/statement_json.h"

namespace orbeka::sql {

void ConnectionRunner::runOne(Statement& statement, const Json& values, RowsJson* rows) {
    ResetOnExit reset(statement);
    bindValues(statement, values);
    // A statement that returns rows finishes only when stepped to its end, so unwanted rows are
    // still read and dropped.
    if (!rows) {
        while (statement.step()) {
        }
        return;
    }
    rows->begin(statement);
    while (statement.step()) rows->append(statement);
}

Changes ConnectionRunner::run(const std::string& query, const Json& values, RowsJson* rows) {
    std::int64_t changed = 0;
    // The rows each statement itself wrote: what a trigger writes besides (a search index
    // kept up to date) is not the caller's count.
    const auto counted = [&](Statement& statement, const Json& v, RowsJson* r) {
        const auto before = connection.totalChanges();
        runOne(statement, v, r);
        // SQLite keeps the previous count after a statement that writes nothing, hence the
        // comparison of totals: after an UPDATE of 3 rows, a SELECT adds 0, not 3 again.
        if (connection.totalChanges() != before) changed += connection.changes();
    };
    if (auto* cached = cache.find(query)) {
        counted(*cached, values, rows);
    } else {
        const char* cursor = query.data();
        const char* end = cursor + query.size();
        auto first = connection.prepareNext(cursor, end);
        if (!first) {
            // Nothing but whitespace or comments: nothing runs, and no value has a place.
            if (values.is_array() && !values.empty())
                throw Error(
                    "Nombre de valeurs incorrect : la requête attend 0 "
                    "valeur(s), " +
                    std::to_string(values.size()) + " fournie(s).");
        } else if (connection.onlyTrivia(cursor, end)) {
            counted(cache.insert(query, std::move(first)), values, rows);
        } else {
            if (values.is_array() && !values.empty())
                throw Error(
                    "Des valeurs ne peuvent être liées qu’à une requête d’une seule "
                    "instruction.");
            // Each later statement is prepared only after the one before it has run, so a script
            // can create a table and then fill it.
            counted(first, values, rows);
            while (auto next = connection.prepareNext(cursor, end)) counted(next, values, rows);
        }
    }
    return {changed, connection.lastInsertId()};
}

bool ConnectionRunner::readOnly(const std::string& query, const Json& values, RowsJson& rows) {
    auto* statement = cache.find(query);
    if (!statement) {
        const char* cursor = query.data();
        const char* end = cursor + query.size();
        auto first = connection.prepareNext(cursor, end);
        if (!first || !connection.onlyTrivia(cursor, end)) return false;
        // Cached before the read-only test, so a repeated query that writes is turned down without
        // being prepared again.
        statement = &cache.insert(query, std::move(first));
    }
    if (!sqlite3_stmt_readonly(statement->handle())) return false;
    runOne(*statement, values, &rows);
    return true;
}

}  // namespace orbeka::sql
