/*
 * Checks what the installer runner does with each kind of file on Linux, chosen by its extension.
 * Scripts, images and refused types go through a real process runner inside a temporary folder, so
 * their effects are read back from disk. The package case uses a fake process runner instead,
 * because it would otherwise start the privileged helper; there the recorded argument vector is
 * what counts.
 */
#include "updater/installer_runner.h"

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

// Scripts and images run as the till's user; only a package goes through the helper.
const VerifiedInstaller kVerified{"0.2.0", std::string(64, '0')};

// Members are built in declaration order: runner_ takes processes_ and a path derived from dir_,
// so both must come before it.
class SystemInstallerRunnerTest : public ::testing::Test {
  protected:
    // The name contains a space so that an argument split on blanks would be noticed. Only the
    // path is formed here; tests that need the file write it themselves.
    fs::path executable() const { return dir_.path() / "orbeka desktop"; }
    TempDir dir_;
    io::SystemProcessRunner processes_;
    SystemInstallerRunner runner_{processes_, executable()};
};

TEST_F(SystemInstallerRunnerTest, AScriptRunsWithShAndIsToldTheExecutable) {
    // A quote and a space in the arguments stay inside their argument.
    const auto script = dir_.path() / "it's install.sh";
    // The script stores its first argument in a file beside itself, without a trailing newline, so
    // the content can be compared directly with the path. The file gets no execute permission,
    // which is why it has to be handed to sh.
    writeFile(script, "printf '%s' \"$1\" > \"$(dirname \"$0\")/ran\"\n");
    auto ran = runner_.run(script, kVerified);
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_EQ(readFile(dir_.path() / "ran"), executable().string());
}

TEST_F(SystemInstallerRunnerTest, AFailingScriptIsAFailure) {
    const auto script = dir_.path() / "install.sh";
    writeFile(script, "exit 3\n");
    auto ran = runner_.run(script, kVerified);
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.error(), "the installer failed with exit status 3");
}

TEST_F(SystemInstallerRunnerTest, AnAppImageReplacesTheExecutable) {
    writeFile(executable(), "old release");
    const auto image = dir_.path() / "Orbeka_0.2.0.AppImage";
    writeFile(image, "new release");
    auto ran = runner_.run(image, kVerified);
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_EQ(readFile(executable()), "new release");
    // The image must be gone from its download place once it has become the executable.
    EXPECT_FALSE(fs::exists(image));
    struct stat info {};
    ASSERT_EQ(::stat(executable().c_str(), &info), 0);
    // The image was written as an ordinary file without the execute bit, so the runner has to set
    // it; otherwise the replaced program could not start.
    EXPECT_TRUE(info.st_mode & S_IXUSR);
}

TEST(SystemInstallerRunnerPackage, ADebianPackageGoesToTheHelperByAbsolutePathsOnly) {
    TempDir dir;
    const auto package = dir.path() / "orbeka-desktop_0.2.0_amd64.deb";
    writeFile(package, "!<arch>");
    const VerifiedInstaller verified{"0.2.0", std::string(64, 'a')};
    const std::vector<std::string> helper = {"/usr/libexec/orbeka-desktop/install-update", "0.2.0",
                                             std::string(64, 'a'), package.string()};
    for (const bool root : {false, true}) {
        SCOPED_TRACE(root ? "as root" : "as the till's user");
        io::FakeProcessRunner processes;
        // The helper's failure is simulated so that one run shows both the command line and how
        // the error is built: exit status first, then the error output without its final newline.
        processes.answer = [](const io::ProcessRequest&) -> Result<io::ProcessOutcome> {
            io::ProcessOutcome failed;
            failed.exitCode = 3;
            failed.err = "install-update: the update changed after it was verified\n";
            return failed;
        };
        SystemInstallerRunner runner{processes, dir.path() / "orbeka-desktop", root};
        auto ran = runner.run(package, verified);
        ASSERT_EQ(processes.requests.size(), 1u);
        // Both rounds expect the helper, version, digest and package path in that order; the
        // user's round only puts pkexec in front.
        auto expected = helper;
        // Never a pkexec found through PATH: a fake one would collect the password.
        if (!root) expected.insert(expected.begin(), "/usr/bin/pkexec");
        EXPECT_EQ(processes.requests[0].argv, expected);
        ASSERT_FALSE(ran.ok());
        EXPECT_EQ(ran.error(),
                  "the installer failed with exit status 3: install-update: the update changed "
                  "after it was verified");
    }
}

TEST_F(SystemInstallerRunnerTest, OtherInstallersAreRefused) {
    writeFile(executable(), "old release");
    const auto msi = dir_.path() / "Orbeka.msi";
    writeFile(msi, "MZ");
    auto ran = runner_.run(msi, kVerified);
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.error(), "unsupported installer type `.msi` on linux");
    // A refusal must leave the installed program as it was.
    EXPECT_EQ(readFile(executable()), "old release");
}

#endif

}  // namespace
}  // namespace orbeka::updater
