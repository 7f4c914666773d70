/*
 * Runs the update helper as a separate process against real Debian packages, with its spool and
 * tools redirected into a temporary folder. Each test builds a package, passes a version, a digest
 * and a path to the helper, and reads back its exit status and error text. Shell scripts in the
 * tools folder leave files that show whether apt-get ran and what it was given. The fixture's
 * tests are skipped unless run as root.
 */
#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace orbeka::updater {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::runProgram;
using test::sha256Hex;
using test::TempDir;
using test::writeFile;

// The status stays -1 if the helper could not be started, could not be waited for or was ended by
// a signal, which no real exit status of 0 to 255 can equal.
struct Outcome {
    int status = -1;
    std::string err;
};

// Runs the test build of the update helper with only the environment it is given.
Outcome runHelper(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> all = {INSTALL_UPDATE_TESTING};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers refer into the strings of `all`, so that vector must not change until the
    // spawn is done. The null entry ends the list, as posix_spawn requires for both arguments and
    // environment.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envCopy = env;
    std::vector<char*> envp;
    for (auto& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The helper's stderr goes into the pipe, while its stdin and stdout are tied to /dev/null by
    // the two actions above.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    Outcome out;
    char buffer[4096];
    // Reads until end of file, which comes only because the parent has closed its own write end
    // above. Reading before waiting also matters: a helper that filled the pipe would block and
    // never exit.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.err.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    // A non-zero error means no child was created, so there is nothing to wait for.
    if (error != 0) return out;
    int status = 0;
    // A wait interrupted by a signal is tried again; other errors give up with the status still at
    // -1.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return out;
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// A folder of stand-ins: apt-get records what it was given and the digest of the file it would
// install, dpkg-query answers the installed version. The real dpkg-deb and dpkg do the rest.
class InstallUpdateHelper : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the update helper only runs as root";
        fs::create_directories(tools());
        // The loop leaves the last argument in `last`, which is the package path. The digest is
        // stored without a newline so that it compares equal to sha256Hex(), and the mode recorded
        // is that of the folder holding the package.
        writeFile(tools() / "apt-get",
                  "#!/bin/sh\n"
                  "d=$(dirname \"$0\")\n"
                  "for a; do last=$a; done\n"
                  "printf '%s\\n' \"$@\" > \"$d/apt-args\"\n"
                  "sha256sum \"$last\" | cut -d' ' -f1 | tr -d '\\n' > \"$d/apt-saw\"\n"
                  "stat -c %a \"$(dirname \"$last\")\" > \"$d/apt-spool-mode\"\n");
        // Ignores its arguments and prints the `installed` file, so 0.1.0 counts as the installed
        // version for every package asked about.
        writeFile(tools() / "dpkg-query", "#!/bin/sh\ncat \"$(dirname \"$0\")/installed\"\n");
        writeFile(tools() / "installed", "0.1.0\n");
        // Gives the owner execute permission, without which the scripts could not be started as
        // programs.
        fs::permissions(tools() / "apt-get", fs::perms::owner_all);
        fs::permissions(tools() / "dpkg-query", fs::perms::owner_all);
    }

    fs::path tools() const { return dir_.path() / "tools"; }
    fs::path spool() const { return dir_.path() / "spool"; }

    // A Debian package built by dpkg-deb.
    fs::path package(const std::string& name, const std::string& version,
                     const std::string& payload = "release") {
        // The payload is part of both the tree name and the package name, so a "release" and an
        // "evil" build of orbeka-desktop 0.2.0 can exist side by side.
        const auto root = dir_.path() / ("tree-" + name + "-" + version + "-" + payload);
        fs::create_directories(root / "DEBIAN");
        fs::create_directories(root / "usr/share/orbeka");
        writeFile(root / "DEBIAN/control", "Package: " + name + "\nVersion: " + version +
                                               "\nArchitecture: all\nMaintainer: Orbeka "
                                               "<desktop@orbeka.app>\nDescription: test\n");
        writeFile(root / "usr/share/orbeka/payload", payload);
        const auto deb = dir_.path() / (name + "_" + version + "_" + payload + ".deb");
        EXPECT_EQ(runProgram({"dpkg-deb", "--root-owner-group", "--build", root.string(),
                              deb.string()}),
                  0);
        return deb;
    }

    Outcome install(const std::string& version, const std::string& sha256, const fs::path& file) {
        return runHelper({version, sha256, file.string()},
                         {"ORBEKA_INSTALL_UPDATE_SPOOL=" + spool().string(),
                          "ORBEKA_INSTALL_UPDATE_TOOLS=" + tools().string()});
    }
    // The apt-get script writes this file on each run and no test deletes it, so it tells whether
    // apt-get has run at any point in the test.
    bool aptRan() const { return fs::exists(tools() / "apt-args"); }

    TempDir dir_;
};

TEST_F(InstallUpdateHelper, InstallsTheGenuinePackageFromARootOnlyCopy) {
    const auto deb = package("orbeka-desktop", "0.2.0");
    const auto digest = sha256Hex(readFile(deb));
    const auto ran = install("0.2.0", digest, deb);
    ASSERT_EQ(ran.status, 0) << ran.err;
    // apt-get was given the copy in the spool, not the file in the user's folder.
    EXPECT_EQ(readFile(tools() / "apt-saw"), digest);
    // The script writes one argument per line, so this fixes their order as well as their values,
    // ending with the path in the spool.
    EXPECT_EQ(readFile(tools() / "apt-args"), "install\n-y\n--no-remove\n--no-install-recommends\n" +
                                                  (spool() / "update.deb").string() + "\n");
    // Mode 700 keeps other users out of the spool while apt-get reads the package.
    EXPECT_EQ(readFile(tools() / "apt-spool-mode"), "700\n");
    EXPECT_FALSE(fs::exists(spool() / "update.deb"));
}

TEST_F(InstallUpdateHelper, RefusesAnythingButTheVerifiedNewerPackage) {
    struct Case {
        const char* name;
        std::function<std::pair<std::string, fs::path>()> make;  // digest and file given
        std::string version;
        std::string error;
    };
    const Case cases[] = {
        {"a file swapped after the digest was taken",
         [&] {
             const auto deb = package("orbeka-desktop", "0.2.0");
             const auto digest = sha256Hex(readFile(deb));
             // The replacement has the same package name and version, so the digest is what gives
             // it away.
             fs::copy_file(package("orbeka-desktop", "0.2.0", "evil"), deb,
                           fs::copy_options::overwrite_existing);
             return std::pair{digest, deb};
         },
         "0.2.0", "the update changed after it was verified"},
        {"another package",
         [&] {
             // The digest is taken from the very file handed over, so it matches and the package
             // name has to cause the refusal.
             const auto deb = package("orbeka-backoffice", "0.2.0");
             return std::pair{sha256Hex(readFile(deb)), deb};
         },
         "0.2.0", "the update is the package orbeka-backoffice, not orbeka-desktop"},
        {"an older version",
         [&] {
             const auto deb = package("orbeka-desktop", "0.0.9");
             return std::pair{sha256Hex(readFile(deb)), deb};
         },
         "0.0.9", "the update 0.0.9 is not newer than the installed 0.1.0"},
        {"the installed version again",
         [&] {
             const auto deb = package("orbeka-desktop", "0.1.0");
             return std::pair{sha256Hex(readFile(deb)), deb};
         },
         "0.1.0", "the update 0.1.0 is not newer than the installed 0.1.0"},
        {"a version other than the signed one",
         [&] {
             // 0.3.0 is newer than the installed 0.1.0, but the version argument says 0.2.0; being
             // newer is not enough.
             const auto deb = package("orbeka-desktop", "0.3.0");
             return std::pair{sha256Hex(readFile(deb)), deb};
         },
         "0.2.0", "the update is version 0.3.0, not the signed version 0.2.0"},
        {"a link to the genuine package",
         [&] {
             // The digest is that of the link's target and is correct, so the refusal comes from
             // opening the path itself.
             const auto deb = package("orbeka-desktop", "0.2.0");
             const auto link = dir_.path() / "link.deb";
             fs::create_symlink(deb, link);
             return std::pair{sha256Hex(readFile(deb)), link};
         },
         "0.2.0", "cannot open"},
    };
    // Packages are built when a case runs, not when the table is made. The link case therefore
    // rebuilds orbeka-desktop 0.2.0 over the "evil" file left by the first case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [digest, file] = c.make();
        const auto ran = install(c.version, digest, file);
        // Status 3 stands for an update that was refused, 2 for arguments that were, as the next
        // test expects.
        EXPECT_EQ(ran.status, 3);
        EXPECT_NE(ran.err.find(c.error), std::string::npos) << ran.err;
        EXPECT_FALSE(aptRan());
        EXPECT_FALSE(fs::exists(spool() / "update.deb"));
    }
}

TEST_F(InstallUpdateHelper, RefusesArgumentsThatCouldBeOptionsOrRelativePaths) {
    const auto deb = package("orbeka-desktop", "0.2.0");
    const auto digest = sha256Hex(readFile(deb));
    // Each row spoils one thing and keeps the rest valid: an option in place of the version, a
    // malformed digest, a bare file name instead of an absolute path, and a missing path.
    const std::vector<std::vector<std::string>> cases = {
        {"--force", digest, deb.string()},
        {"0.2.0", "not-a-digest", deb.string()},
        {"0.2.0", digest, deb.filename().string()},
        {"0.2.0", digest},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const auto ran = runHelper(args, {"ORBEKA_INSTALL_UPDATE_SPOOL=" + spool().string(),
                                          "ORBEKA_INSTALL_UPDATE_TOOLS=" + tools().string()});
        EXPECT_EQ(ran.status, 2) << ran.err;
        EXPECT_FALSE(aptRan());
    }
}

}  // namespace
}  // namespace orbeka::updater
