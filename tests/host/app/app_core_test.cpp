/*
 * Tests three pieces of the host on real temporary files where they need them: where the
 * application keeps its folders, which files the media folder serves, and how the log stays within
 * its size.
 */
#include "app/app_paths.h"
#include "app/asset_path.h"
#include "app/log_sink.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using namespace orbeka;

namespace {

using orbeka::testing::TempDir;

// The stream does not create folders and would fail without a word, so the parents are made first.
void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

}  // namespace

TEST(AppPaths, FollowsXdgFoldersAndFallsBackToHome) {
    std::map<std::string, std::string> env = {{"HOME", "/home/ana"}};
    // Captures `env` by reference, so the variables set further down are seen by this same lookup.
    auto lookup = [&](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    auto paths = resolveAppPaths("com.orbeka.desktop", lookup);
    EXPECT_EQ(paths.configDir, "/home/ana/.config/com.orbeka.desktop");
    EXPECT_EQ(paths.mediaDir(), "/home/ana/.local/share/com.orbeka.desktop/orbeka/media");

    env["XDG_CONFIG_HOME"] = "/tmp/cfg";
    env["XDG_DATA_HOME"] = "/tmp/data";
    paths = resolveAppPaths("com.orbeka.desktop", lookup);
    EXPECT_EQ(paths.configDir, "/tmp/cfg/com.orbeka.desktop");
    EXPECT_EQ(paths.logDir, "/tmp/data/com.orbeka.desktop/logs");
}

TEST(AssetPath, ServesOnlyFilesInsideTheMediaFolder) {
    TempDir tmp;
    const auto root = tmp.path() / "data" / "orbeka" / "media";
    touch(root / "ab" / "image.png");
    touch(root / "nom avec espace.jpg");
    // The file really exists, so a refusal of its path or of the link to it is not just a missing
    // file.
    touch(tmp.path() / "config" / "orbeka.db");
    fs::create_directories(root / "links");
    fs::create_symlink(tmp.path() / "config" / "orbeka.db", root / "links" / "escape.db");

    const std::string r = root.string();
    const std::string config = (tmp.path() / "config" / "orbeka.db").string();
    struct Case {
        std::string path;
        bool served;
    };
    const Case cases[] = {
        {r + "/ab/image.png", true},
        {r + "/nom%20avec%20espace.jpg", true},
        {r + "/ab/../ab/image.png", false},  // any ".." is refused before the file system is asked
        {config, false},
        {r + "/../../config/orbeka.db", false},
        {r + "/%2E%2E/%2E%2E/config/orbeka.db", false},
        {r + "/links/escape.db", false},
        {r + "/missing.png", false},
        {r, false},
        {r + "/ab", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(resolveAssetPath(root, c.path).has_value(), c.served);
    }
    // A sibling folder whose name merely starts like the root is outside it.
    touch(tmp.path() / "data" / "orbeka" / "media-other" / "x.png");
    // The path becomes ".../media-other/x.png", which a plain comparison of leading characters
    // would accept.
    EXPECT_FALSE(resolveAssetPath(root, r + "-other/x.png").has_value());
}

TEST(LogSink, NeverGrowsPastItsLimitAndKeepsThePreviousFile) {
    TempDir tmp;
    const auto file = tmp.path() / "logs" / "Orbeka Desktop.log";
    {
        LogSink sink(file, 1000, false);
        for (int i = 0; i < 100; ++i)
            sink.write(LogLevel::Info, "webview", "line " + std::to_string(i) + "\nwith break");
    }
    EXPECT_LE(fs::file_size(file), 1000u);
    auto previous = file;
    // Only the last extension is replaced: "Orbeka Desktop.log" becomes "Orbeka Desktop.old.log".
    previous.replace_extension(".old.log");
    ASSERT_TRUE(fs::exists(previous));
    EXPECT_LE(fs::file_size(previous), 1000u);

    std::ifstream in(file);
    std::string last, line;
    while (std::getline(in, line)) last = line;
    // The line break in the message must come out as a space, keeping one entry on one line, and
    // the newest entry must be in the current file.
    EXPECT_NE(last.find("[INFO][webview] line 99 with break"), std::string::npos);
}
