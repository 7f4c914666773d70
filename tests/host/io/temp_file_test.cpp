/*
 * Checks the life of a TempFile on a real file system: it is created in a folder or beside a
 * target, written, and then either renamed into place, kept or removed. Each test works in its own
 * TempDir and counts the entries left there, which shows whether a temporary file stayed behind.
 */
#include "io/temp_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace orbeka;
using orbeka::io::TempFile;
namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Counts entries of any kind, folders included, without going into subfolders.
std::size_t filesIn(const fs::path& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

}  // namespace

TEST(TempFile, RenameReplacesTheFinalFileAndLeavesNothingElse) {
    orbeka::testing::TempDir dir;
    const fs::path target = dir / "image.png";
    std::ofstream(target) << "old";
    auto file = TempFile::beside(target);
    ASSERT_TRUE(file.ok()) << file.error();
    // The temporary file has to share the target's folder, since a rename cannot cross file
    // systems.
    EXPECT_EQ(file.value().path().parent_path(), dir.path());
    EXPECT_TRUE(file.value().path().filename().string().starts_with("image.png."));
    ASSERT_TRUE(file.value().write("new bytes").ok());
    ASSERT_TRUE(file.value().renameTo(target).ok());
    EXPECT_EQ(read(target), "new bytes");
    EXPECT_EQ(filesIn(dir.path()), 1u);
}

TEST(TempFile, WhatIsNeitherRenamedNorKeptIsRemoved) {
    orbeka::testing::TempDir dir;
    fs::path kept;
    {
        auto dropped = TempFile::create(dir.path(), "orbeka-update-", ".deb");
        auto keptFile = TempFile::create(dir.path(), "orbeka-update-", ".deb");
        ASSERT_TRUE(dropped.ok() && keptFile.ok());
        EXPECT_NE(dropped.value().path(), keptFile.value().path());
        ASSERT_TRUE(dropped.value().write("half").ok());
        ASSERT_TRUE(keptFile.value().write("whole").ok());
        ASSERT_TRUE(keptFile.value().close().ok());
        // The path is taken before the block ends. There both objects are destroyed, and only the
        // file that was not kept may go.
        kept = keptFile.value().keep();
    }
    EXPECT_EQ(read(kept), "whole");
    EXPECT_EQ(kept.extension(), ".deb");
    EXPECT_EQ(filesIn(dir.path()), 1u);
}

TEST(TempFile, FailuresCarryTheSystemsText) {
    orbeka::testing::TempDir dir;
    const auto missing = TempFile::create(dir / "missing", "x-", ".part");
    ASSERT_FALSE(missing.ok());
    // Compared with the system's own message for ENOENT, because the wording differs between
    // platforms.
    EXPECT_EQ(missing.error(), std::generic_category().message(ENOENT));

    // A folder in the way of the final name: the rename fails and the temporary file goes.
    fs::create_directories(dir / "taken" / "inside");
    auto file = TempFile::beside(dir / "taken");
    ASSERT_TRUE(file.ok());
    EXPECT_FALSE(file.value().renameTo(dir / "taken").ok());
    // The one entry left is the folder "taken". The TempFile object is still alive here, so the
    // failed rename itself must have removed the file.
    EXPECT_EQ(filesIn(dir.path()), 1u);
}
