#pragma once

#include "sql/migrations.h"
#include "sql/sql_facility.h"

#include <gtest/gtest.h>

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

inline std::string errorOf(const Outcome& outcome) {
    EXPECT_FALSE(outcome.isOk()) << outcome.value().dump();
    return outcome.isOk() ? std::string() : outcome.error();
}

}  // namespace orbeka::testing
