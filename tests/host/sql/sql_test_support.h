#pragma once

#include "sql/migrations.h"
#include "sql/sql_facility.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include "support/temp_dir.h"

#include <string>
#include <vector>

namespace orbeka::testing {

inline std::vector<Migration> firstMigrations(std::size_t count) {
    auto all = bundledMigrations();
    all.resize(std::min(count, all.size()));
    return all;
}

inline MigrationsByUrl localStore(std::vector<Migration> migrations) {
    return {{kLocalDatabaseUrl, std::move(migrations)}};
}

// Unwraps a successful outcome, failing the test with the error otherwise.
inline Json valueOf(const Outcome& outcome) {
    EXPECT_TRUE(outcome.isOk()) << outcome.error();
    return outcome.isOk() ? outcome.value() : Json();
}

// A read's answer as the page makes it: one object per row, keyed by column name.
inline Json rowsOf(const Outcome& outcome) {
    const Json answer = valueOf(outcome);
    Json rows = Json::array();
    if (!answer.is_object()) return rows;
    const Json& columns = answer.at("columns");
    for (const Json& values : answer.at("rows")) {
        Json row = Json::object();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            Json cell = values.at(i);
            // Parsed text reads a positive integer as unsigned; the host's are all 64-bit signed.
            if (cell.is_number_unsigned())
                cell = static_cast<std::int64_t>(cell.get<std::uint64_t>());
            row[columns[i].get<std::string>()] = std::move(cell);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

inline std::string errorOf(const Outcome& outcome) {
    EXPECT_FALSE(outcome.isOk()) << outcome.value().dump();
    return outcome.isOk() ? std::string() : outcome.error();
}

}  // namespace orbeka::testing
