#include "sql/store_recovery.h"
#include "sql/sqlite.h"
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

// Plans a move of `store` at someMoment() and carries it out; the marker goes through the same
// folder, which is named beyond the ANSI code page.
std::optional<std::string> moveAside(const fs::path& store, Unusable why, fs::path& movedTo) {
    const auto plan = planMove(store, why, someMoment());
    if (!plan) return "no free name";
    if (auto problem = writeMarker(store, *plan)) return problem;
    std::string unread;
    const auto read = readMarker(store, unread);
    if (!read) return "marker not read back: " + unread;
    movedTo = store.parent_path() / read->movedTo;
    return finishMove(store, *read);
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

    fs::path movedTo;
    const auto problem = moveAside(store, Unusable::Damaged, movedTo);
    ASSERT_FALSE(problem) << *problem;
    const fs::path target = folder / "orbeka-damaged-20260314-090507-2.db";
    EXPECT_EQ(movedTo, target);
    EXPECT_EQ(readFile(target), "main");
    EXPECT_EQ(readFile(fs::path(target) += "-wal"), "wal");
    EXPECT_EQ(readFile(fs::path(target) += "-shm"), "shm");
    EXPECT_EQ(readFile(folder / "orbeka-damaged-20260314-090507.db"), "earlier");
    EXPECT_FALSE(fs::exists(store));
    EXPECT_FALSE(fs::exists(fs::path(store) += "-wal"));
    removeMarker(store);
    EXPECT_FALSE(fs::exists(markerFor(store)));
}

// Windows refuses to rename a file another handle holds without sharing deletion (SQLite's
// own connections among them): the file stays, the reason is told, and the same move finishes
// once the handle is gone (the next start's).
TEST(WindowsStoreRecovery, AStoreHeldOpenMovesOnceReleased) {
    TempDir dir("recovery");
    const fs::path folder = storeFolder(dir);
    const fs::path store = folder / "orbeka.db";
    writeFile(store, "main");
    const HANDLE holder =
        CreateFileW(store.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    fs::path movedTo;
    const auto held = moveAside(store, Unusable::Newer, movedTo);
    CloseHandle(holder);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->rfind("cannot move ", 0), 0u) << *held;
    EXPECT_EQ(readFile(store), "main");

    std::string unread;
    const auto plan = readMarker(store, unread);
    ASSERT_TRUE(plan) << unread;
    EXPECT_FALSE(finishMove(store, *plan));
    EXPECT_FALSE(fs::exists(store));
    EXPECT_EQ(readFile(movedTo), "main");

    // The same with the store open in SQLite.
    const fs::path real = folder / "real.db";
    {
        auto connection = Connection::open(real);
        connection.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1);");
        fs::path ignored;
        EXPECT_TRUE(moveAside(real, Unusable::Damaged, ignored).has_value());
        EXPECT_TRUE(fs::exists(real));
    }
    const auto again = readMarker(real, unread);
    ASSERT_TRUE(again) << unread;
    ASSERT_FALSE(finishMove(real, *again));
    EXPECT_FALSE(fs::exists(real));
    auto reopened = Connection::openReadOnly(real.parent_path() / again->movedTo);
    EXPECT_NO_THROW(reopened.exec("SELECT x FROM t"));
}

}  // namespace
}  // namespace orbeka::sql
