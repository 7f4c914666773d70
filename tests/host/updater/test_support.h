/*
 * Shared building blocks for the updater tests: file and encoding helpers, a way to start
 * programs, real minisign keys, a local release server and an installer runner that only records.
 * A test typically signs a file with MinisignKeys, publishes it through ReleaseServer and looks in
 * FakeRunner for what reached installation. The server answers on its own threads, so its routes
 * and hit counts are shared under a mutex.
 */
#pragma once

#include "support/loopback_http.h"
#include "support/temp_dir.h"
#include "updater/installer_runner.h"
#include "updater/minisign.h"
#include "updater/update_transport.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves the declaration of this variable to the program; it passes the test's own
// environment on to the spawned one.
extern char** environ;

namespace orbeka::updater::test {

namespace fs = std::filesystem;

// A file that can't be opened reads as empty text, so a comparison with non-empty content also
// proves that the file exists.
inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces existing content. The temporary stream is closed at the end of the statement, so the
// data is written out before the caller goes on.
inline void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string toBase64(const std::string& bytes) {
    static constexpr char table[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // Three bytes form one 24-bit number that is cut into four 6-bit indexes: "Man" gives 19,
        // 22, 5 and 46, which is TWFu. The casts to unsigned char keep bytes above 127 from being
        // sign-extended into the other bits.
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += {table[n >> 18], table[(n >> 12) & 63], table[(n >> 6) & 63], table[n & 63]};
    }
    // One or two bytes left over are padded with zero bits and marked with = signs: "M" becomes
    // TQ== and "Ma" becomes TWE=. Empty input reaches neither branch.
    if (i + 1 == bytes.size()) {
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        out += {table[n >> 18], table[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {table[n >> 18], table[(n >> 12) & 63], table[(n >> 6) & 63], '='};
    }
    return out;
}

using orbeka::testing::TempDir;

inline std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // Two hex digits for each of the 32 digest bytes plus the terminating zero, 65 characters in
    // all.
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

// Runs a program with an argument vector, its standard streams on /dev/null; the exit status.
inline int runProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which is taken by value and must stay unchanged
    // until the program has been spawned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Returns an error number directly instead of setting errno. A name without a slash is looked
    // up through PATH.
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait, so it is repeated; giving up would leave the child
    // unreaped.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // A child killed by a signal has no exit status and counts as -1, the same as one that
    // couldn't be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A key pair made by the real minisign tool, and signatures made with it.
class MinisignKeys {
  public:
    // A constructor can't use the fatal test assertions, so the outcome is kept in made_ and the
    // test has to assert made() before it relies on the keys. The -W option leaves out the
    // password, which would otherwise be prompted for.
    explicit MinisignKeys(const fs::path& dir) : dir_(dir) {
        fs::create_directories(dir_);
        made_ = runProgram({MINISIGN_EXECUTABLE, "-G", "-W", "-f", "-p", pub().string(), "-s",
                            key().string()}) == 0;
    }
    bool made() const { return made_; }
    fs::path pub() const { return dir_ / "k.pub"; }
    fs::path key() const { return dir_ / "k.key"; }
    // The build setting: Base64 of the key file.
    std::string publicKeySetting() const { return toBase64(readFile(pub())); }

    // The signature file's text; empty when minisign failed.
    std::string sign(const fs::path& file, bool legacy = false,
                     const std::string& comment = "orbeka test release") const {
        // The signature lands beside the signed file, as in a.sh.minisig, and stays there for
        // tests that want to alter it.
        const fs::path out = file.string() + ".minisig";
        std::vector<std::string> args = {
            MINISIGN_EXECUTABLE, "-S", "-s",         key().string(), "-m",
            file.string(),       "-x", out.string(), "-t",           comment};
        if (legacy) args.push_back("-l");
        if (runProgram(args) != 0) return {};
        return readFile(out);
    }

  private:
    fs::path dir_;
    bool made_ = false;
};

// A release server on 127.0.0.1: each path answers a fixed status and body.
class ReleaseServer {
  public:
    ReleaseServer() {
        server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            // Counted before the route is looked up, so requests answered with 404 are included.
            ++hits_[req.path];
            const auto it = routes_.find(req.path);
            if (it == routes_.end()) {
                res.status = 404;
                res.set_content("not found", "text/plain");
                return;
            }
            res.status = it->second.first;
            if (!it->second.second.empty())
                res.set_content(it->second.second, "application/octet-stream");
        });
        // Started only after the handler is registered.
        http_.start();
    }
    ReleaseServer(const ReleaseServer&) = delete;
    ReleaseServer& operator=(const ReleaseServer&) = delete;

    void serve(const std::string& path, int status, std::string body = {}) {
        std::lock_guard lock(mutex_);
        // Replaces an earlier answer for the path, which lets a test change the feed or the
        // installer between two steps.
        routes_[path] = {status, std::move(body)};
    }
    int hits(const std::string& path) {
        std::lock_guard lock(mutex_);
        // A path that was never requested gives 0.
        return hits_[path];
    }
    std::string url(const std::string& path) const { return http_.url(path); }

  private:
    std::mutex mutex_;
    std::map<std::string, std::pair<int, std::string>> routes_;
    std::map<std::string, int> hits_;
    // Last, so that the server stops before what its handlers use goes away.
    orbeka::testing::LoopbackHttp http_;
    // A reference into http_, so it has to be declared after it; it owns nothing.
    httplib::Server& server_ = http_.server;
};

// Records what would have been installed instead of installing it.
class FakeRunner final : public InstallerRunner {
  public:
    Done run(const fs::path& installer, const VerifiedInstaller& verified) override {
        std::lock_guard lock(mutex_);
        // The content is copied now because the updater removes the file after installing, and the
        // test looks at it only later. The run is recorded even when a failure is configured.
        runs.push_back({installer, readFile(installer), verified});
        if (!failure.empty()) return fail(failure);
        return done();
    }
    struct Run {
        fs::path file;
        std::string content;
        VerifiedInstaller verified;
    };
    std::vector<Run> runs;
    std::string failure;

  private:
    std::mutex mutex_;
};

// Short limits so a broken server cannot hold a test for long.
inline HttpUpdateTransport::Limits testLimits() {
    HttpUpdateTransport::Limits limits;
    limits.connect = std::chrono::milliseconds(5'000);
    limits.checkTotal = std::chrono::milliseconds(20'000);
    limits.downloadTotal = std::chrono::milliseconds(20'000);
    limits.allowHttp = true;  // the release server runs on 127.0.0.1
    return limits;
}

}  // namespace orbeka::updater::test
