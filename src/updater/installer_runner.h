#pragma once

#include "core/result.h"
#include "io/child_process.h"

#include <filesystem>
#include <string>

namespace orbeka::updater {

// What the updater established about an installer before handing it over.
struct VerifiedInstaller {
    std::string version;  // the version its signature vouches for
    std::string sha256;   // lower-case hex SHA-256 of the bytes whose signature was verified
};

// Runs an installer whose signature has been verified. What it is comes from its extension.
class InstallerRunner {
  public:
    virtual ~InstallerRunner() = default;
    virtual Done run(const std::filesystem::path& installer, const VerifiedInstaller& verified) = 0;
};

// Where the Debian package puts its privileged update helper, and the one pkexec that starts
// it. Both are absolute: a program found through PATH could be anyone's.
inline constexpr const char* kInstallUpdateHelper = "/usr/libexec/orbeka-desktop/install-update";
inline constexpr const char* kPkexec = "/usr/bin/pkexec";

// The operating system's way. On Linux: an ".AppImage" is made executable and replaces
// `executable` atomically (rename); a ".sh" script runs as `/bin/sh <script> <executable>` and
// must exit with 0; a ".deb" package goes to the update helper, through pkexec unless already
// root, as `install-update <version> <sha256> <file>`: the helper copies the file where the
// till's user cannot reach it and installs the copy only if it is still the verified bytes.
// On Windows an ".exe" (the NSIS installer) runs as `<installer> /S` and an ".msi" as
// `<system folder>\msiexec.exe /i <package> /qn /norestart`; either must exit with 0 (msiexec
// also with 1641 or 3010: installed, restart pending). macOS installers are not supported yet
// and fail with a message.
class SystemInstallerRunner final : public InstallerRunner {
  public:
    SystemInstallerRunner(io::ProcessRunner& processes, std::filesystem::path executable,
                          bool root = runningAsRoot());
    Done run(const std::filesystem::path& installer, const VerifiedInstaller& verified) override;

    // The file a new release replaces: $APPIMAGE when running from an AppImage, else the
    // running program's own file; empty when it cannot be told.
    static std::filesystem::path runningExecutable();

    // Whether this process already has the administrator's rights (asked only where packages are
    // installed: Linux).
    static bool runningAsRoot();

  private:
    io::ProcessRunner& processes_;
    std::filesystem::path executable_;
    bool root_;
};

}  // namespace orbeka::updater
