/*
 * Checks how SystemInstallerRunner picks a command from the installer's extension and turns the
 * exit status into success or an error. Setup programs are played by a copy of the echo child,
 * which really runs; for packages a fake process runner supplies the exit codes and records the
 * requests, before one run with the real msiexec.
 */
#include "updater/installer_runner.h"
#include "support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbeka::updater {
namespace {

namespace fs = std::filesystem;
using windows_test::TempDir;
using windows_test::utf8;
using windows_test::writeFile;

const VerifiedInstaller kVerified{"0.2.0", std::string(64, '0')};

// The helper child under an installer's name records the arguments it was started with.
fs::path standInInstaller(const TempDir& dir, const std::string& name, int exitCode) {
    const fs::path installer = dir / "Mises à jour" / name;
    fs::create_directories(installer.parent_path());
    // copy_file throws if the target exists, so each call for the same folder needs a name of its
    // own.
    fs::copy_file(windows_test::echoChild(), installer);
    // Appending to a temporary path gives "name.exe.exit", the file the child looks for beside
    // itself. It must exist before the run, as the child takes its exit status from it.
    writeFile(fs::path(installer) += ".exit", std::to_string(exitCode));
    return installer;
}

TEST(WindowsInstallerRunner, TheSetupProgramRunsSilentlyAndMustSucceed) {
    TempDir dir("installer");
    io::SystemProcessRunner processes;
    SystemInstallerRunner runner(processes, dir / "Orbeka Desktop.exe");

    const fs::path setup = standInInstaller(dir, "Orbeka Desktop_0.2.0_x64-setup.exe", 0);
    const Done installed = runner.run(setup, kVerified);
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(windows_test::readFile(fs::path(setup) += ".args"), std::string("/S\0", 3));

    // The upper-case extension must be recognised as well.
    const fs::path failing = standInInstaller(dir, "failing-setup.EXE", 2);
    const Done failed = runner.run(failing, kVerified);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "the installer failed with exit status 2");
}

TEST(WindowsInstallerRunner, APackageGoesToTheSystemsMsiexec) {
    TempDir dir("installer");
    const fs::path package = dir / "Orbeka Desktop 0.2.0.msi";
    writeFile(package, "not really a package");
    wchar_t system[MAX_PATH];
    // The returned length leaves out the terminator. Expecting the full system path means that an
    // msiexec.exe elsewhere on the search path would not pass.
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    const std::string msiexec = utf8(fs::path(std::wstring(system, length)) / "msiexec.exe");

    // 3010 and 1641 count as installed although they are not zero.
    const struct {
        int exitCode;
        std::string error;  // empty: installed
    } cases[] = {
        {0, ""},
        {3010, ""},
        {1641, ""},
        {1603, "the installer failed with exit status 1603"},
        {1602, "the installer failed with exit status 1602"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exitCode);
        io::FakeProcessRunner processes;
        processes.answer = [&](const io::ProcessRequest&) -> Result<io::ProcessOutcome> {
            io::ProcessOutcome ended;
            ended.exitCode = c.exitCode;
            return ended;
        };
        SystemInstallerRunner runner(processes, dir / "Orbeka Desktop.exe");
        const Done ran = runner.run(package, kVerified);
        // Success is mapped to an empty string, so one comparison covers both the result and the
        // error text.
        EXPECT_EQ(ran.ok() ? std::string() : ran.error(), c.error);
        ASSERT_EQ(processes.requests.size(), 1u);
        EXPECT_EQ(processes.requests[0].argv,
                  (std::vector<std::string>{msiexec, "/i", utf8(package), "/qn", "/norestart"}));
    }

    // The real msiexec is reached, and refuses a file that is no package.
    io::SystemProcessRunner processes;
    SystemInstallerRunner runner(processes, dir / "Orbeka Desktop.exe");
    // Only the start of the message is compared, so the test does not depend on which status
    // msiexec returns.
    const Done refused = runner.run(package, kVerified);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().rfind("the installer failed with exit status ", 0), 0u)
        << refused.error();
}

TEST(WindowsInstallerRunner, OtherKindsOfFilesAreNotRun) {
    TempDir dir("installer");
    io::FakeProcessRunner processes;
    SystemInstallerRunner runner(processes, dir / "Orbeka Desktop.exe");
    for (const char* name : {"update.zip", "update.bat", "update.sh", "update"}) {
        SCOPED_TRACE(name);
        // None of these files exists, yet the error is about the type: the name alone decides, and
        // the empty request list below shows that no process was asked for.
        const Done ran = runner.run(dir / name, kVerified);
        ASSERT_FALSE(ran.ok());
        EXPECT_EQ(ran.error().rfind("unsupported installer type `", 0), 0u) << ran.error();
    }
    EXPECT_TRUE(processes.requests.empty());
    EXPECT_EQ(SystemInstallerRunner::runningExecutable().filename(), "orbeka_windows_tests.exe");
}

}  // namespace
}  // namespace orbeka::updater
