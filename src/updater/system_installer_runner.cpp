#include "updater/installer_runner.h"

#include "updater/release_manifest.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#elif defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace orbeka::updater {
namespace fs = std::filesystem;
namespace {

std::string lowerExtension(const fs::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// An installer that hangs must not keep the update "installing" for ever.
[[maybe_unused]] constexpr std::chrono::minutes kScriptDeadline{10};

// `alsoSuccess`: exit codes that mean success too (msiexec's "done, restart needed").
[[maybe_unused]] Done runInstaller(io::ProcessRunner& processes, std::vector<std::string> argv,
                                   std::vector<int> alsoSuccess = {}) {
    io::ProcessRequest request;
    request.argv = std::move(argv);
    request.deadline = kScriptDeadline;
    auto outcome = processes.run(request);
    if (!outcome.ok()) return fail("the installer could not start: " + outcome.error());
    const io::ProcessOutcome& ran = outcome.value();
    if (ran.succeeded()) return done();
    if (ran.end == io::ProcessOutcome::End::Exited &&
        std::find(alsoSuccess.begin(), alsoSuccess.end(), ran.exitCode) != alsoSuccess.end())
        return done();
    std::string error = ran.err;
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
    const std::string why = ran.end == io::ProcessOutcome::End::Exited
                                ? "failed with exit status " + std::to_string(ran.exitCode)
                            : ran.end == io::ProcessOutcome::End::Signalled
                                ? "was ended by signal " + std::to_string(ran.signal)
                                : "did not finish in time";
    return fail("the installer " + why + (error.empty() ? std::string() : ": " + error));
}

#if defined(__linux__)

std::string errnoText(int error) { return std::strerror(error); }

struct FdClose {
    int fd = -1;
    ~FdClose() {
        if (fd >= 0) ::close(fd);
    }
};

Done runScript(io::ProcessRunner& processes, const fs::path& script, const fs::path& executable) {
    return runInstaller(processes, {"/bin/sh", script.string(), executable.string()});
}

// A Debian package goes through the package manager, as the first installation did, so that
// dpkg keeps owning the installed files. Installing needs root: pkexec asks the desktop for it,
// for the helper only, which trusts the digest rather than the file still lying in our folder.
Done installPackage(io::ProcessRunner& processes, const fs::path& package,
                    const VerifiedInstaller& verified, bool root) {
    std::vector<std::string> argv = {kInstallUpdateHelper, verified.version, verified.sha256,
                                     fs::absolute(package).string()};
    if (!root) argv.insert(argv.begin(), kPkexec);
    return runInstaller(processes, std::move(argv));
}

// Copies `from` beside `target` so that the final step is a rename on one file system.
Result<fs::path> copyBeside(const fs::path& from, const fs::path& target) {
    std::string name =
        (target.parent_path() / (target.filename().string() + ".update-XXXXXX")).string();
    FdClose out{::mkstemp(name.data())};
    if (out.fd < 0) return fail("cannot write beside " + target.string() + ": " + errnoText(errno));
    const fs::path temp = name;
    std::ifstream in(from, std::ios::binary);
    char buffer[1 << 16];
    bool ok = static_cast<bool>(in);
    while (ok && in) {
        in.read(buffer, sizeof buffer);
        for (auto left = in.gcount(); ok && left > 0;) {
            const auto n =
                ::write(out.fd, buffer + (in.gcount() - left), static_cast<size_t>(left));
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            left -= n > 0 ? n : 0;
        }
    }
    ok = ok && !in.bad() && ::fsync(out.fd) == 0 && ::fchmod(out.fd, 0755) == 0;
    if (!ok) {
        const int error = errno;
        std::error_code ignored;
        fs::remove(temp, ignored);
        return fail("cannot write beside " + target.string() + ": " + errnoText(error));
    }
    return temp;
}

// fsync of a file or a folder by path; 0 or the errno.
int syncPath(const fs::path& path, int flags) {
    FdClose fd{::open(path.c_str(), flags | O_CLOEXEC)};
    if (fd.fd < 0) return errno;
    return ::fsync(fd.fd) == 0 ? 0 : errno;
}

// A power cut must leave either the old release or the whole new one under the executable's
// name: the new bytes and both folders' entries reach the disk before the rename is relied
// on, and the rename itself is made durable after it.
// `renameError`: the rename's own errno when it is the rename that failed.
Done renameDurably(const fs::path& from, const fs::path& to, int& renameError) {
    renameError = 0;
    const auto folder = to.parent_path().empty() ? fs::path(".") : to.parent_path();
    const auto fromFolder = from.parent_path().empty() ? fs::path(".") : from.parent_path();
    if (const int e = syncPath(from, O_RDONLY); e != 0)
        return fail("cannot flush the new release to disk: " + errnoText(e));
    if (const int e = syncPath(fromFolder, O_RDONLY | O_DIRECTORY); e != 0)
        return fail("cannot flush " + fromFolder.string() + " to disk: " + errnoText(e));
    if (::rename(from.c_str(), to.c_str()) != 0) {
        renameError = errno;
        return fail(errnoText(renameError));
    }
    for (const auto& f : {folder, fromFolder}) {
        if (const int e = syncPath(f, O_RDONLY | O_DIRECTORY); e != 0)
            return fail("the new release is in place but " + f.string() +
                        " could not be flushed to disk: " + errnoText(e));
    }
    return done();
}

Done replaceExecutable(const fs::path& image, const fs::path& executable) {
    if (executable.empty()) return fail("the application's own file is unknown");
    if (::chmod(image.c_str(), 0755) != 0)
        return fail("cannot make the new release executable: " + errnoText(errno));
    int renameError = 0;
    auto renamed = renameDurably(image, executable, renameError);
    if (renamed.ok()) return renamed;
    if (renameError != EXDEV)
        return fail("cannot replace " + executable.string() + ": " + renamed.error());
    auto copy = copyBeside(image, executable);
    if (!copy.ok()) return fail(copy.error());
    if (auto moved = renameDurably(copy.value(), executable, renameError); !moved.ok()) {
        std::error_code ignored;
        fs::remove(copy.value(), ignored);
        return fail("cannot replace " + executable.string() + ": " + moved.error());
    }
    std::error_code ignored;
    fs::remove(image, ignored);
    return done();
}

#elif defined(_WIN32)

std::string utf8(const std::wstring& wide) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::string utf8(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// msiexec from the system folder by its full path: one found through PATH or the current
// folder could be anyone's.
std::optional<std::string> msiexec() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::nullopt;
    return utf8(std::wstring(folder, length) + L"\\msiexec.exe");
}

// ERROR_SUCCESS_REBOOT_INITIATED and ERROR_SUCCESS_REBOOT_REQUIRED: installed, the restart is
// Windows' business.
const std::vector<int> kInstalledRestartLater = {1641, 3010};

#endif

}  // namespace

SystemInstallerRunner::SystemInstallerRunner(io::ProcessRunner& processes, fs::path executable,
                                             bool root)
    : processes_(processes), executable_(std::move(executable)), root_(root) {}

fs::path SystemInstallerRunner::runningExecutable() {
#if defined(__linux__)
    if (const char* image = std::getenv("APPIMAGE"); image && *image) {
        std::error_code ec;
        auto resolved = fs::canonical(image, ec);
        if (!ec) return resolved;
    }
    std::error_code ec;
    auto self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self;
#elif defined(_WIN32)
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return {};
        if (length < name.size()) return fs::path(name.substr(0, length));
        name.resize(name.size() * 2);
    }
#else
    return {};
#endif
}

bool SystemInstallerRunner::runningAsRoot() {
#if defined(__linux__)
    return ::geteuid() == 0;
#else
    return false;
#endif
}

Done SystemInstallerRunner::run(const fs::path& installer, const VerifiedInstaller& verified) {
    const std::string ext = lowerExtension(installer);
#if defined(__linux__)
    if (ext == ".appimage") return replaceExecutable(installer, executable_);
    if (ext == ".sh") return runScript(processes_, installer, executable_);
    if (ext == ".deb") return installPackage(processes_, installer, verified, root_);
    return fail("unsupported installer type `" + ext + "` on " + currentOs());
#elif defined(_WIN32)
    (void)verified;
    // The release is an NSIS installer, run silently; an MSI package goes through msiexec,
    // without its own window and without restarting the machine under the till.
    if (ext == ".exe") return runInstaller(processes_, {utf8(fs::absolute(installer)), "/S"});
    if (ext == ".msi") {
        const auto program = msiexec();
        if (!program) return fail("the installer could not start: no system folder");
        return runInstaller(processes_,
                            {*program, "/i", utf8(fs::absolute(installer)), "/qn", "/norestart"},
                            kInstalledRestartLater);
    }
    return fail("unsupported installer type `" + ext + "` on " + currentOs());
#else
    (void)verified;
    return fail("installing updates is not supported on " + currentOs() + " yet (installer type `" +
                ext + "`)");
#endif
}

}  // namespace orbeka::updater
