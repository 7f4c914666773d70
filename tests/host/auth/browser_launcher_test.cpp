/*
 * Runs the launcher with real child processes, against shell scripts in a temporary folder that
 * makes up the whole of PATH. Each test writes the launchers it wants and then judges the result
 * of open, its error text or what a script left behind in the folder. A launcher without a script
 * fails to start, which is how the fall-through from one to the next is observed.
 */
#include "auth/browser_launcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace orbeka::auth {
namespace {

namespace fs = std::filesystem;

// Launchers replaced by scripts first on PATH, the way a desktop without a browser is faked.
class SystemBrowserLauncherTest : public ::testing::Test {
  protected:
    // The process id in the folder name keeps test processes that run at the same time apart. PATH
    // is saved before it is replaced, since TearDown has to put it back.
    void SetUp() override {
        dir = fs::temp_directory_path() / ("orbeka-launchers-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "";
        ::setenv("PATH", dir.c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", savedPath.c_str(), 1);
        // Removing the scripts matters between tests: a gio left over from one would open the URL
        // in the test that expects no launcher to work.
        fs::remove_all(dir);
    }
    io::SystemProcessRunner processes;

    void script(const std::string& name, const std::string& body) {
        const fs::path file = dir / name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the script can be run.
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(file, fs::perms::owner_all);
    }
    // Gives an empty string when the file does not exist, so a script that never ran shows up as a
    // failed comparison.
    std::string read(const std::string& name) {
        std::ifstream in(dir / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir;
    std::string savedPath;
};

// The URL carries a command substitution, a semicolon, quotes and a space, which a shell would act
// on. The gio script ends each argument it receives with a bar, so "open|", the URL and one more
// bar prove two arguments with the URL unaltered. xdg-open exits with 3 to make the launcher move
// on to gio.
TEST_F(SystemBrowserLauncherTest, UrlIsOneArgumentAndFailuresFallThrough) {
    const std::string url = "http://127.0.0.1:1/oauth/connect?a=1&b=$(touch pwned);c='d' e";
    script("xdg-open", "exit 3");
    script("gio", "printf '%s|' \"$@\" > \"" + (dir / "gio.args").string() + "\"");

    const Done opened = SystemBrowserLauncher(processes).open(url);
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(read("gio.args"), "open|" + url + "|");
}

TEST_F(SystemBrowserLauncherTest, NoLauncherOpensTheUrl) {
    script("xdg-open", "exit 4");
    const Done opened = SystemBrowserLauncher(processes).open("http://example.test/");
    ASSERT_FALSE(opened.ok());
    // Attempts are listed in the order they were made, each with its own reason: an exit status
    // for a script that ran, the system's message for a name not found.
    EXPECT_EQ(opened.error(),
              "xdg-open: exited with status 4; gio: No such file or directory; "
              "kde-open: No such file or directory; sensible-browser: No such file or directory; "
              "x-www-browser: No such file or directory");
}

TEST(WebAddressTest, OnlyHttpAndHttpsReachTheBrowser) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"http://127.0.0.1:3110/oauth/connect?scope=openid+profile", true},
        {"https://app.orbeka.com/", true},
        {"HTTPS://app.orbeka.com", true},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"smb://host/share", false},
        {"http:///etc/passwd", false},
        {"https:\\\\host\\share", false},
        {"http://host/\nsecond", false},
        {" http://host/", false},
        {"-http://host/", false},
        {"http://", false},
        {"", false},
    };
    for (const auto& [url, accepted] : cases) EXPECT_EQ(isWebAddress(url), accepted) << url;
}

TEST_F(SystemBrowserLauncherTest, OtherAddressesReachNoLauncher) {
    const std::string marker = (dir / "ran").string();
    script("xdg-open", "touch '" + marker + "'");
    const Done opened = SystemBrowserLauncher(processes).open("file:///etc/passwd");
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), "seules les adresses http et https peuvent être ouvertes");
    EXPECT_FALSE(fs::exists(marker));
}

// The launcher waits 100 ms here and the script sleeps for 2 s, so open returns while the script
// still runs and counts that as success. The sleep is named by its full path because PATH holds
// only the test folder.
TEST_F(SystemBrowserLauncherTest, LauncherStillRunningHasOpenedTheBrowser) {
    // Some launchers only return when the browser closes.
    script("xdg-open", "exec /bin/sleep 2");
    EXPECT_TRUE(SystemBrowserLauncher(processes, std::chrono::milliseconds(100))
                    .open("http://x.test/")
                    .ok());
}

}  // namespace
}  // namespace orbeka::auth
