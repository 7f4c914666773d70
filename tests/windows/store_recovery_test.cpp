#include "store_recovery.h"
#include "sqlite.h"
#include "support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

namespace orbeka::sql {
namespace {

namespace fs = std::filesystem;
using windows_test::readFile;
using windows_test::TempDir;
using windows_test::writeFile;

std::chrono::system_clock::time_point someMoment() {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 14;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_sec = 7;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// A folder a user of any language may have, beyond the ANSI code page.
fs::path storeFolder(const TempDir& dir) {
    return dir / L"Zo\u00E9 \u0141\u00F3d\u017A" / "com.orbeka.desktop";
}

TEST(WindowsStoreRecovery, TheStoreAndItsCompanionsMoveAsideBesideEarlierOnes) {
    TempDir dir("recovery");
    const fs::path folder = storeFolder(dir);
    const fs::path store = folder / "orbeka.db";
    writeFile(store, "main");
    writeFile(fs::path(store) += "-wal", "wal");
    writeFile(fs::path(store) += "-shm", "shm");
    // An earlier recovery of the same second already took the first name.
    writeFile(folder / "orbeka-damaged-20260314-090507.db", "earlier");

    const MoveResult moved = moveAside(store, Unusable::Damaged, someMoment());
    ASSERT_TRUE(moved.movedTo.has_value()) << moved.error;
    const fs::path target = folder / "orbeka-damaged-20260314-090507-2.db";
    EXPECT_EQ(*moved.movedTo, target);
    EXPECT_EQ(readFile(target), "main");
    EXPECT_EQ(readFile(fs::path(target) += "-wal"), "wal");
    EXPECT_EQ(readFile(fs::path(target) += "-shm"), "shm");
    EXPECT_EQ(readFile(folder / "orbeka-damaged-20260314-090507.db"), "earlier");
    EXPECT_FALSE(fs::exists(store));
    EXPECT_FALSE(fs::exists(fs::path(store) += "-wal"));
}

// Windows refuses to rename a file another handle holds without sharing deletion (SQLite's
// own connections among them): nothing moves then, the companions come back, and the reason
// is told.
TEST(WindowsStoreRecovery, AStoreHeldOpenStaysWhereItIs) {
    TempDir dir("recovery");
    const fs::path folder = storeFolder(dir);
    const fs::path store = folder / "orbeka.db";
    writeFile(store, "main");
    writeFile(fs::path(store) += "-wal", "wal");
    const HANDLE holder =
        CreateFileW(store.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const MoveResult held = moveAside(store, Unusable::Newer, someMoment());
    CloseHandle(holder);
    EXPECT_FALSE(held.movedTo.has_value());
    EXPECT_EQ(held.error.rfind("cannot move ", 0), 0u) << held.error;
    EXPECT_EQ(readFile(store), "main");
    EXPECT_EQ(readFile(fs::path(store) += "-wal"), "wal");
    EXPECT_FALSE(fs::exists(folder / "orbeka-newer-20260314-090507.db-wal"));

    // The same with the store open in SQLite, then once it is closed the move succeeds.
    const fs::path real = folder / "real.db";
    {
        auto connection = Connection::open(real);
        connection.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1);");
        const MoveResult open = moveAside(real, Unusable::Damaged, someMoment());
        EXPECT_FALSE(open.movedTo.has_value());
        EXPECT_TRUE(fs::exists(real));
    }
    const MoveResult closed = moveAside(real, Unusable::Damaged, someMoment());
    ASSERT_TRUE(closed.movedTo.has_value()) << closed.error;
    EXPECT_FALSE(fs::exists(real));
    auto reopened = Connection::openReadOnly(*closed.movedTo);
    EXPECT_NO_THROW(reopened.exec("SELECT x FROM t"));
}

}  // namespace
}  // namespace orbeka::sql
