#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QLocalSocket>

#include <algorithm>
#include <charconv>
#include <system_error>
#include <thread>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orbeka {
namespace {

constexpr QByteArrayView kActivate = "activate\n";

QString qtPath(const std::filesystem::path& path) {
    return QString::fromStdU16String(path.u16string());
}

#if !defined(_WIN32)
// A folder of this user's that no one else may write to, as a runtime folder must be; one that
// is not (a shared folder named by mistake) is passed over.
bool privateFolder(const std::filesystem::path& folder) {
    struct stat info {};
    if (!folder.is_absolute() || ::stat(folder.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}
#endif

}  // namespace

std::optional<QString> instanceServerName(const std::filesystem::path& dataDir,
                                          const std::string& identifier,
                                          const std::optional<std::filesystem::path>& runtimeDir) {
    const QByteArray hash =
        QCryptographicHash::hash(qtPath(dataDir).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    const QString name = QString::fromStdString(identifier) + "-" + QString::fromLatin1(hash);
#if defined(_WIN32)
    (void)runtimeDir;
    return name;
#else
    // A Unix socket path holds at most 107 bytes.
    const auto fits = [](const std::filesystem::path& path) { return path.string().size() < 100; };
    if (runtimeDir && privateFolder(*runtimeDir)) {
        const auto path = *runtimeDir / (name.toStdString() + ".sock");
        if (fits(path)) return qtPath(path);
    }
    if (const auto path = dataDir / "instance.sock"; fits(path)) return qtPath(path);
    return std::nullopt;
#endif
}

std::chrono::milliseconds lockWaitFrom(const std::optional<std::string>& value) {
    if (!value) return {};
    int seconds = 0;
    const auto* end = value->data() + value->size();
    const auto [stop, error] = std::from_chars(value->data(), end, seconds);
    if (error != std::errc() || stop != end || seconds < 0) return {};
    return std::chrono::seconds(std::min(seconds, 60));
}

SingleInstance::SingleInstance(const std::filesystem::path& dataDir, const std::string& identifier,
                               const std::optional<std::filesystem::path>& runtimeDir)
    : lock_(qtPath(dataDir / "instance.lock")),
      serverName_(instanceServerName(dataDir, identifier, runtimeDir)) {
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    // Never stale by age: the application may run for weeks. A lock left by a process that
    // died is still recognised (its process is gone) and taken over.
    lock_.setStaleLockTime(0);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->readAll().contains(kActivate)) return;
                socket->disconnectFromServer();
                if (activate_) activate_();
            });
        }
    });
}

SingleInstance::~SingleInstance() { release(); }

bool SingleInstance::acquire(std::chrono::milliseconds wait) {
    if (lock_.tryLock(static_cast<int>(wait.count()))) return true;
    // A data folder where no lock can be made at all is not a second instance; the application
    // runs (and will say what else it cannot write).
    return lock_.error() != QLockFile::LockFailedError;
}

bool SingleInstance::askRunningToActivate(std::chrono::milliseconds patience) {
    if (!serverName_) return false;
    const auto until = std::chrono::steady_clock::now() + patience;
    // The running instance takes the lock before it opens its socket: a launch in between
    // retries for a moment.
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(*serverName_);
        if (socket.waitForConnected(500)) {
            socket.write(kActivate.data(), kActivate.size());
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return sent;
        }
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool SingleInstance::listen(std::function<void()> activate) {
    activate_ = std::move(activate);
    if (!serverName_) return false;
    // We hold the lock: a socket file left behind is from a process that is gone.
    QLocalServer::removeServer(*serverName_);
    return server_.listen(*serverName_);
}

void SingleInstance::release() {
    server_.close();
    if (lock_.isLocked()) lock_.unlock();
}

}  // namespace orbeka
