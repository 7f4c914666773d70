#pragma once

#include "core/result.h"
#include "io/child_process.h"

#include <chrono>
#include <string>
#include <string_view>

namespace orbeka::auth {

// Opens a URL in the user's default browser.
class BrowserLauncher {
  public:
    virtual ~BrowserLauncher() = default;
    // Fails with the launcher's error when no launcher could open the URL.
    virtual Done open(const std::string& url) = 0;
};

// Only web addresses are handed to the system: a launcher given a file path or another scheme
// would run or open whatever that names. True for "http://" and "https://" (any letter case)
// followed by a host, with no control character anywhere.
bool isWebAddress(std::string_view url);

// The platform's own launchers, tried in turn: ShellExecute on Windows, `open` on macOS,
// xdg-open, gio, and the Debian alternatives elsewhere. Each runs as a child process with an
// argument vector, never through a shell. Anything but a web address is refused.
class SystemBrowserLauncher final : public BrowserLauncher {
  public:
    // A launcher still running after `patience` is taken as having opened the browser (some
    // wait for the browser to close); it is reaped in the background.
    explicit SystemBrowserLauncher(io::ProcessRunner& processes,
                                   std::chrono::milliseconds patience = std::chrono::seconds(3))
        : processes_(processes), patience_(patience) {}
    Done open(const std::string& url) override;

  private:
    io::ProcessRunner& processes_;
    std::chrono::milliseconds patience_;
};

}  // namespace orbeka::auth
