// The privileged half of a Debian update, started through pkexec:
//   install-update VERSION SHA256 FILE
// The application has verified FILE's signature and hashed the bytes it verified; FILE still
// lies in a folder its user can write to. So this copies FILE into a folder only root can
// reach, hashes the copy, and from then on trusts nothing but the copy: its digest must be the
// one given, its control fields must name this application at the signed VERSION, newer than
// the installed one, and only then does apt-get install it.
//
// Every program run here has a fixed absolute path and a cleared environment. A test build
// (ORBEKA_INSTALL_UPDATE_TESTING) takes the spool folder and the folder of stand-ins for
// apt-get and dpkg-query from its environment; the shipped build has no such input.

#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kPackage = "orbeka-desktop";
constexpr const char* kDpkgDeb = "/usr/bin/dpkg-deb";
constexpr const char* kDpkg = "/usr/bin/dpkg";
constexpr const char* kCopyName = "update.deb";
constexpr off_t kMaxBytes = off_t{1} << 30;

struct Paths {
    std::string spool;  // created 0700, root's
    std::string aptGet;
    std::string dpkgQuery;
};

#if defined(ORBEKA_INSTALL_UPDATE_TESTING)
Paths paths() {
    const char* spool = std::getenv("ORBEKA_INSTALL_UPDATE_SPOOL");
    const char* tools = std::getenv("ORBEKA_INSTALL_UPDATE_TOOLS");
    if (!spool || !tools) {
        std::fprintf(stderr, "install-update: the test build needs its spool and tools\n");
        std::exit(2);
    }
    return {spool, std::string(tools) + "/apt-get", std::string(tools) + "/dpkg-query"};
}
#else
Paths paths() {
    return {"/var/lib/orbeka-desktop-update", "/usr/bin/apt-get", "/usr/bin/dpkg-query"};
}
#endif

// Once the copy exists, nothing may leave it behind: the spool holding it, else -1.
int copyFolder = -1;

[[noreturn]] void refuse(const std::string& why, int code = 3) {
    if (copyFolder >= 0) ::unlinkat(copyFolder, kCopyName, 0);
    std::fprintf(stderr, "install-update: %s\n", why.c_str());
    std::exit(code);
}

std::string errnoText() { return std::strerror(errno); }

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

bool isHexDigest(const std::string& text) {
    if (text.size() != 2 * crypto_hash_sha256_BYTES) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Debian version characters only, so it can be neither an option nor a path.
bool isVersion(const std::string& text) {
    if (text.empty() || text.size() > 64 || !(text[0] >= '0' && text[0] <= '9')) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              c == '.' || c == '+' || c == '~' || c == '-'))
            return false;
    return true;
}

// The spool folder, made by root for root: neither it nor its last component may be a link,
// and nobody else may own or enter it.
int openSpool(const std::string& spool) {
    const auto slash = spool.find_last_of('/');
    if (spool.empty() || spool[0] != '/' || slash == std::string::npos || slash + 1 == spool.size())
        refuse("bad spool folder " + spool, 2);
    const std::string parent = slash == 0 ? "/" : spool.substr(0, slash);
    const std::string leaf = spool.substr(slash + 1);
    Fd up{::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (up.fd < 0) refuse("cannot open " + parent + ": " + errnoText(), 2);
    if (::mkdirat(up.fd, leaf.c_str(), 0700) != 0 && errno != EEXIST)
        refuse("cannot create " + spool + ": " + errnoText(), 2);
    const int fd = ::openat(up.fd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) refuse("cannot open " + spool + ": " + errnoText(), 2);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != 0) refuse(spool + " is not root's own folder", 2);
    if ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        refuse("cannot close " + spool + " to others: " + errnoText(), 2);
    return fd;
}

// Copies `source` into the spool as a new file and gives the SHA-256 of the bytes written.
std::string copyIntoSpool(const std::string& source, int spool) {
    Fd in{::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (in.fd < 0) refuse("cannot open " + source + ": " + errnoText());
    struct stat info {};
    if (::fstat(in.fd, &info) != 0 || !S_ISREG(info.st_mode))
        refuse(source + " is not a regular file");
    if (info.st_size > kMaxBytes) refuse(source + " is too large");

    if (::unlinkat(spool, kCopyName, 0) != 0 && errno != ENOENT)
        refuse("cannot clear the spool: " + errnoText(), 2);
    Fd out{::openat(spool, kCopyName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (out.fd < 0) refuse("cannot create the copy: " + errnoText(), 2);

    crypto_hash_sha256_state hash;
    crypto_hash_sha256_init(&hash);
    std::vector<unsigned char> buffer(1 << 16);
    off_t total = 0;
    while (true) {
        const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) refuse("cannot read " + source + ": " + errnoText());
        if (n == 0) break;
        total += n;
        if (total > kMaxBytes) refuse(source + " is too large");
        crypto_hash_sha256_update(&hash, buffer.data(), static_cast<unsigned long long>(n));
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.fd, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) refuse("cannot write the copy: " + errnoText(), 2);
            done += w;
        }
    }
    if (::fsync(out.fd) != 0) refuse("cannot write the copy: " + errnoText(), 2);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&hash, digest);
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

struct Ran {
    int status = -1;  // exit status, -1 when it did not exit normally
    std::string out;
};

// Runs an absolute path with an argument vector and a fixed environment; standard output is
// captured when asked, standard error is passed on.
Ran run(const std::vector<std::string>& args, bool capture) {
    static const std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                                 "DEBIAN_FRONTEND=noninteractive", "LC_ALL=C"};
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (capture) {
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) refuse("pipe: " + errnoText(), 2);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    } else {
        // apt-get's progress belongs with its errors, which the application reports.
        posix_spawn_file_actions_adddup2(&actions, 2, 1);
    }
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (capture) ::close(pipeFds[1]);
    if (error != 0) {
        if (capture) ::close(pipeFds[0]);
        refuse("cannot run " + args[0] + ": " + std::strerror(error), 2);
    }
    Ran ran;
    if (capture) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            if (ran.out.size() < 65536) ran.out.append(buffer, static_cast<size_t>(n));
        }
        ::close(pipeFds[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) refuse("waitpid: " + errnoText(), 2);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    while (!ran.out.empty() && (ran.out.back() == '\n' || ran.out.back() == '\r'))
        ran.out.pop_back();
    return ran;
}

std::string field(const std::string& deb, const char* name) {
    const auto ran = run({kDpkgDeb, "--field", deb, name}, true);
    if (ran.status != 0) refuse("the update is not a readable Debian package");
    return ran.out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) refuse("usage: install-update VERSION SHA256 FILE", 2);
    const std::string version = argv[1];
    const std::string expected = argv[2];
    const std::string source = argv[3];
    if (!isVersion(version)) refuse("bad version " + version, 2);
    if (!isHexDigest(expected)) refuse("bad SHA-256 " + expected, 2);
    if (source.empty() || source[0] != '/') refuse("the file must be an absolute path", 2);
    if (::geteuid() != 0) refuse("must run as root", 2);
    if (sodium_init() < 0) refuse("libsodium could not start", 2);

    const Paths fixed = paths();
    ::umask(077);
    const Fd spool{openSpool(fixed.spool)};
    // One installation at a time: a second would clear the first one's copy.
    if (::flock(spool.fd, LOCK_EX | LOCK_NB) != 0) refuse("another update is being installed", 2);
    const std::string copy = fixed.spool + "/" + kCopyName;
    copyFolder = spool.fd;
    const std::string actual = copyIntoSpool(source, spool.fd);

    if (actual != expected) refuse("the update changed after it was verified");
    const std::string package = field(copy, "Package");
    if (package != kPackage) refuse("the update is the package " + package + ", not " + kPackage);
    const std::string offered = field(copy, "Version");
    if (offered != version)
        refuse("the update is version " + offered + ", not the signed version " + version);
    const auto installed =
        run({fixed.dpkgQuery, "--show", "--showformat=${Version}", kPackage}, true);
    if (installed.status != 0 || installed.out.empty())
        refuse(std::string(kPackage) + " is not installed");
    if (run({kDpkg, "--compare-versions", offered, "gt", installed.out}, false).status != 0)
        refuse("the update " + offered + " is not newer than the installed " + installed.out);

    const auto apt =
        run({fixed.aptGet, "install", "-y", "--no-remove", "--no-install-recommends", copy}, false);
    ::unlinkat(spool.fd, kCopyName, 0);
    if (apt.status != 0) {
        std::fprintf(stderr, "install-update: apt-get failed with status %d\n", apt.status);
        return apt.status > 0 ? apt.status : 1;
    }
    return 0;
}
