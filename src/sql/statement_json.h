#pragma once

#include "core/outcome.h"
#include "sql/sqlite.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Conversions between the bridge's JSON values and SQLite's bound parameters and result columns.
namespace orbeka::sql {

// Binds `values` (a JSON array) to the statement's `?` placeholders by position. Strings bind as
// text, integers as 64-bit integers, other numbers as reals, booleans as 1/0, null as NULL, and
// objects or arrays as their JSON text. The count must match the statement's placeholders.
// Strings are bound without copying: `values` must outlive the statement's run.
void bindValues(Statement& statement, const Json& values);

// The rows of a read, written as JSON text while the statements are stepped, without a value
// tree in between: {"columns":[names…],"rows":[[values…],…]}. Values: NULL → null, INTEGER →
// integer (all 64 bits), REAL → the shortest number that reads back as the same double (null
// when not finite), TEXT → string (invalid UTF-8 replaced by U+FFFD), BLOB → array of bytes.
//
// Of two columns with the same name only the later one is kept, as in a JavaScript object
// literal, so the page can make each row a record by plain assignment. Every statement of a
// script that gives rows must give the same columns: the first one that has columns names them.
class RowsJson {
  public:
    RowsJson();
    // Before the statement's first step.
    void begin(const Statement& statement);
    // After each step that gave a row.
    void append(const Statement& statement);
    // The whole answer; the writer is left empty.
    std::string finish();

  private:
    std::string out_;
    bool named_ = false;
    std::vector<std::string> names_;  // of every column of the statement that named them
    std::vector<int> kept_;           // the columns written, in column order
    std::size_t rows_ = 0;
};

// Appends `text` as a JSON string, escaped as nlohmann::json's dump does with invalid bytes
// replaced, so that an answer written here reads exactly as one dumped from a value.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace orbeka::sql
