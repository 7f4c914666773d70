#include "app/app_paths.h"
#include "app/log_sink.h"
#include "support.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace orbeka {
namespace {

namespace fs = std::filesystem;
using windows_test::TempDir;

fs::path knownFolder(const KNOWNFOLDERID& id) {
    wchar_t* raw = nullptr;
    SHGetKnownFolderPath(id, 0, nullptr, &raw);
    fs::path folder = raw ? fs::path(raw) : fs::path();
    CoTaskMemFree(raw);
    return folder;
}

// Sets a variable for the C runtime and the system alike, and puts it back.
class ScopedEnv {
  public:
    ScopedEnv(const wchar_t* name, const std::wstring& value) : name_(name) {
        if (const wchar_t* old = _wgetenv(name)) previous_ = old;
        _wputenv_s(name, value.c_str());
    }
    ~ScopedEnv() { _wputenv_s(name_, previous_.c_str()); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const wchar_t* name_;
    std::wstring previous_;
};

TEST(WindowsAppPaths, TheFoldersAreTheUsersRoamingAndLocalAppData) {
    const AppPaths paths = resolveAppPaths("com.orbeka.desktop");
    const fs::path roaming = knownFolder(FOLDERID_RoamingAppData);
    const fs::path local = knownFolder(FOLDERID_LocalAppData);
    ASSERT_FALSE(roaming.empty());
    EXPECT_EQ(paths.configDir, roaming / "com.orbeka.desktop");
    EXPECT_EQ(paths.dataDir, roaming / "com.orbeka.desktop");
    EXPECT_EQ(paths.mediaDir(), roaming / "com.orbeka.desktop" / "orbeka" / "media");
    EXPECT_EQ(paths.logDir, local / "com.orbeka.desktop" / "logs");
}

// French user names are common: the folders must be the ones Windows names, letter for letter,
// whatever the system's ANSI code page can spell.
TEST(WindowsAppPaths, AUserNameBeyondAsciiKeepsItsFolders) {
    TempDir dir("paths");
    const fs::path home = dir / L"Zo\u00E9 L\u00E9v\u00EAque \u0141\u00F3d\u017A \u4E2D";
    const fs::path roaming = home / "AppData" / "Roaming";
    const fs::path local = home / "AppData" / "Local";
    ScopedEnv appData(L"APPDATA", roaming.wstring());
    ScopedEnv localAppData(L"LOCALAPPDATA", local.wstring());

    const AppPaths paths = resolveAppPaths("com.orbeka.desktop");
    EXPECT_EQ(paths.configDir.wstring(), (roaming / "com.orbeka.desktop").wstring());
    EXPECT_EQ(paths.logDir.wstring(), (local / "com.orbeka.desktop" / "logs").wstring());

    // The log sink writes there, and rotates there.
    {
        LogSink sink(paths.logDir / "orbeka-desktop.log", 200, /*toStdout=*/false);
        for (int i = 0; i < 5; ++i) sink.write(LogLevel::Info, "test", std::string(60, 'a' + i));
    }
    EXPECT_TRUE(fs::exists(paths.logDir / "orbeka-desktop.log"));
    EXPECT_TRUE(fs::exists(paths.logDir / "orbeka-desktop.old.log"));
}

}  // namespace
}  // namespace orbeka
