#pragma once

#include "migrations.h"
#include "sql_facility.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace orbeka::testing {

// A fresh folder under the system's temporary directory, removed at the end of the test.
class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orbeka-sql-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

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
