#pragma once

#include "child_process.h"
#include "result.h"

#include <filesystem>

namespace orbeka::updater {

// Runs an installer whose signature has been verified. What it is comes from its extension.
class InstallerRunner {
  public:
    virtual ~InstallerRunner() = default;
    virtual Done run(const std::filesystem::path& installer) = 0;
};

// The operating system's way. On Linux: an ".AppImage" is made executable and replaces
// `executable` atomically (rename); a ".sh" script runs as `/bin/sh <script> <executable>` and
// must exit with 0; a ".deb" package is installed with apt-get (through pkexec unless running as
// root). Windows and macOS installers are not supported yet and fail with a message.
class SystemInstallerRunner final : public InstallerRunner {
  public:
    SystemInstallerRunner(io::ProcessRunner& processes, std::filesystem::path executable);
    Done run(const std::filesystem::path& installer) override;

    // The file a new release replaces: $APPIMAGE when running from an AppImage, else the
    // running program's own file; empty when it cannot be told.
    static std::filesystem::path runningExecutable();

  private:
    io::ProcessRunner& processes_;
    std::filesystem::path executable_;
};

}  // namespace orbeka::updater
