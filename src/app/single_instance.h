#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

namespace orbeka {

// One running application per user: two processes on the same orbeka.db and web profile would
// corrupt both. The first process holds a lock file in the data folder for its whole life and
// listens on a local socket; a later launch asks it to come to the front and leaves.
class SingleInstance final : public QObject {
    Q_OBJECT
  public:
    // `runtimeDir`: the user's runtime folder (XDG_RUNTIME_DIR), where the socket goes.
    SingleInstance(const std::filesystem::path& dataDir, const std::string& identifier,
                   const std::optional<std::filesystem::path>& runtimeDir);
    ~SingleInstance() override;

    // True when this process is now the one instance. `wait` is how long to wait for the lock:
    // a restart waits for the process it replaces to let go.
    bool acquire(std::chrono::milliseconds wait);

    // From a later launch: asks the running instance to raise its window. False when it could
    // not be reached within `patience` (it may be starting or stopping).
    bool askRunningToActivate(std::chrono::milliseconds patience);

    // In the one instance: `activate` runs on this thread whenever a later launch asks.
    // False when the socket could not be opened (later launches then just leave).
    bool listen(std::function<void()> activate);

    // Lets go of the socket and the lock before the process leaves without unwinding.
    void release();

  private:
    QLockFile lock_;
    std::optional<QString> serverName_;
    QLocalServer server_;
    std::function<void()> activate_;
};

// The local socket's name, named after the data folder so that each user (and each test home)
// has its own. On Unix a socket file in a folder only this user can write to: the runtime folder
// when it is one (owned by this user, closed to others), else the data folder; never a name in
// the shared temporary folder, where another user could take it first. None when the path would
// be too long for a socket: later launches then only find the lock. On Windows a pipe name.
std::optional<QString> instanceServerName(const std::filesystem::path& dataDir,
                                          const std::string& identifier,
                                          const std::optional<std::filesystem::path>& runtimeDir);

// How long a process started by `process|restart` waits for the previous one's lock: the
// whole seconds in ORBEKA_WAIT_FOR_LOCK_SECONDS, at most a minute; zero when absent or unreadable.
std::chrono::milliseconds lockWaitFrom(const std::optional<std::string>& value);

inline constexpr const char* kLockWaitVariable = "ORBEKA_WAIT_FOR_LOCK_SECONDS";

}  // namespace orbeka
