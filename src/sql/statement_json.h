#pragma once

#include "core/outcome.h"
#include "sql/sqlite.h"

#include <string>
#include <vector>

// Conversions between the bridge's JSON values and SQLite's bound parameters and result columns.
namespace orbeka::sql {

// Binds `values` (a JSON array) to the statement's `?` placeholders by position. Strings bind as
// text, integers as 64-bit integers, other numbers as reals, booleans as 1/0, null as NULL, and
// objects or arrays as their JSON text. The count must match the statement's placeholders.
// Strings are bound without copying: `values` must outlive the statement's run.
void bindValues(Statement& statement, const Json& values);

// The keys of a statement's result rows: column names (or aliases), with the columns to read in
// key order so that each row object is built by appending. Of two columns with the same name the
// later one wins, as in a JavaScript object literal.
struct RowShape {
    std::vector<std::string> names;
    std::vector<int> columnsByName;
};
RowShape rowShape(const Statement& statement);

// The current row as an object keyed by column name: NULL → null, INTEGER → integer,
// REAL → number, TEXT → string, BLOB → array of bytes.
Json readRow(const Statement& statement, const RowShape& shape);

}  // namespace orbeka::sql
