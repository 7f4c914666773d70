#include "installer_runner.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace orbeka::updater {
namespace {

namespace fs = std::filesystem;

using test::readFile;
using test::TempDir;
using test::writeFile;

#if defined(__linux__)

class SystemInstallerRunnerTest : public ::testing::Test {
  protected:
    fs::path executable() const { return dir_.path() / "orbeka desktop"; }
    TempDir dir_;
    io::SystemProcessRunner processes_;
    SystemInstallerRunner runner_{processes_, executable()};
};

TEST_F(SystemInstallerRunnerTest, AScriptRunsWithShAndIsToldTheExecutable) {
    // A quote and a space in the arguments stay inside their argument.
    const auto script = dir_.path() / "it's install.sh";
    writeFile(script, "printf '%s' \"$1\" > \"$(dirname \"$0\")/ran\"\n");
    auto ran = runner_.run(script);
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_EQ(readFile(dir_.path() / "ran"), executable().string());
}

TEST_F(SystemInstallerRunnerTest, AFailingScriptIsAFailure) {
    const auto script = dir_.path() / "install.sh";
    writeFile(script, "exit 3\n");
    auto ran = runner_.run(script);
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.error(), "the installer failed with exit status 3");
}

TEST_F(SystemInstallerRunnerTest, AnAppImageReplacesTheExecutable) {
    writeFile(executable(), "old release");
    const auto image = dir_.path() / "Orbeka_0.2.0.AppImage";
    writeFile(image, "new release");
    auto ran = runner_.run(image);
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_EQ(readFile(executable()), "new release");
    EXPECT_FALSE(fs::exists(image));
    struct stat info {};
    ASSERT_EQ(::stat(executable().c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IXUSR);
}

TEST(SystemInstallerRunnerPackage, ADebianPackageGoesThroughThePackageManager) {
    TempDir dir;
    io::FakeProcessRunner processes;
    processes.answer = [](const io::ProcessRequest&) -> Result<io::ProcessOutcome> {
        io::ProcessOutcome failed;
        failed.exitCode = 100;
        failed.err = "E: Unable to locate package\n";
        return failed;
    };
    SystemInstallerRunner runner{processes, dir.path() / "orbeka-desktop"};
    const auto package = dir.path() / "orbeka-desktop_0.2.0_amd64.deb";
    writeFile(package, "!<arch>");

    auto ran = runner.run(package);
    ASSERT_EQ(processes.requests.size(), 1u);
    const auto& argv = processes.requests[0].argv;
    EXPECT_EQ(argv.back(), package.string());
    EXPECT_EQ(std::count(argv.begin(), argv.end(), "apt-get"), 1);
    EXPECT_EQ(argv.front(), ::geteuid() == 0 ? "/usr/bin/env" : "pkexec");
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.error(),
              "the installer failed with exit status 100: E: Unable to locate package");
}

TEST_F(SystemInstallerRunnerTest, OtherInstallersAreRefused) {
    writeFile(executable(), "old release");
    const auto msi = dir_.path() / "Orbeka.msi";
    writeFile(msi, "MZ");
    auto ran = runner_.run(msi);
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.error(), "unsupported installer type `.msi` on linux");
    EXPECT_EQ(readFile(executable()), "old release");
}

#endif

}  // namespace
}  // namespace orbeka::updater
