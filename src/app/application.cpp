#include "app/application.h"

#include "app/bridge.h"
#include "app/main_window.h"
#include "app/schemes.h"
#include "app/single_instance.h"
#include "auth/auth_commands.h"
#include "core/command_table.h"
#include "files/file_commands.h"
#include "files/qt_save_dialog.h"
#include "media/media_commands.h"
#include "printing/bluetooth/bluetooth_commands.h"
#include "printing/bluetooth/qt_bluetooth_stack.h"
#include "printing/system_printing.h"
#include "printing/usb/libusb_device_layer.h"
#include "printing/usb/usb_commands.h"
#include "updater/register_updater.h"

#include "auth/store/system_credential_store.h"
#include "sql/sql_commands.h"
#include "sql/sql_facility.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace orbeka {
namespace {

constexpr const char* kCacheFolder = "webview-cache";
// Left by a sign-out: the next start clears the HTTP cache before the profile opens it.
constexpr const char* kClearCacheMarker = "clear-http-cache";

QString qtPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

QWebEngineScript channelScript() {
    QFile file(":/qtwebchannel/qwebchannel.js");
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the web channel script is missing from the Qt installation");
    QWebEngineScript script;
    script.setName("orbeka-webchannel");
    script.setSourceCode(QString::fromUtf8(file.readAll()));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    // Framed pages (the platform's back office) must never see the transport.
    script.setRunsOnSubFrames(false);
    return script;
}

}  // namespace

Application::Application()
    : config_(buildConfig()),
      paths_(resolveAppPaths(config_.identifier)),
      log_(paths_.logDir / (config_.productName + ".log"), config_.logFileMaxBytes),
      registry_(allowedCalls()) {
    // 1-2. Facilities, in their order.
    registerOsFacility(registry_);
    registerProcessFacility(registry_, *this);
    registerLogFacility(registry_, log_);
    sql_ = std::make_unique<SqlFacility>(
        paths_.configDir, MigrationsByUrl{{"sqlite:orbeka.db", bundledMigrations()}},
        [this](const std::string& line) { log_.write(LogLevel::Warn, "sql", line); });
    registerSqlFacility(registry_, *sql_, sqlQueue_, sqlReads_);
    // 3. The commands; each module adds its own, with their argument shapes.
    credentials_ = auth::makeSystemCredentialStore();
    auth_ = std::make_unique<auth::AuthServices>(
        auth::AuthServices{*credentials_,
                           browser_,
                           http_,
                           clock_,
                           {},
                           {config_.appUrl, config_.apiUrl, config_.clientId}});
    auth::registerAuthCommands(registry_, workers_, *auth_);
    media::registerMediaCommands(registry_, workers_,
                                 media::MediaServices{http_, paths_.mediaDir()});
    printing::registerPrintingCommands(registry_, workers_,
                                       printing::systemPrintingServices(processes_, qApp));
    bluetooth_ = bluetooth::makeQtBluetoothStack();
    bluetooth::registerBluetoothCommands(registry_, workers_,
                                         bluetooth::BluetoothServices{*bluetooth_, clock_});
    usb_ = usb::makeLibusbDeviceLayer();
    usb::registerUsbCommands(registry_, workers_, *usb_);
    saveDialog_ = new files::QtSaveDialog(qApp);
    files::registerFileCommands(registry_, workers_, *saveDialog_);

    // 4. Configuration and window.
    registerAppFacility(registry_, config_, *this);
    clearCacheLeftBySignOut();
    profile_ = new QWebEngineProfile(QStringLiteral("orbeka"), qApp);
    profile_->setPersistentStoragePath(qtPath(paths_.dataDir / "webview"));
    profile_->setCachePath(qtPath(paths_.dataDir / kCacheFolder));
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    profile_->installUrlSchemeHandler(kUiScheme, new UiSchemeHandler(profile_));
    profile_->installUrlSchemeHandler(
        kAssetScheme, new AssetSchemeHandler(paths_.mediaDir(),
                                             QString::fromStdString(config_.uiOrigin), profile_));

    const QString origin = QString::fromStdString(config_.uiOrigin);
    page_ = new AppPage(profile_, origin, profile_);
    page_->settings()->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
    // On the page, not the profile: a renderer that replaces a dead one gets the page's scripts
    // but not the profile's, and the reloaded UI would have no bridge.
    page_->scripts().insert(channelScript());
    window_ = std::make_unique<MainWindow>(config_, page_);
    registerWindowFacility(registry_, *window_);
    saveDialog_->setParentWindow(window_.get());
    QObject::connect(page_, &QWebEnginePage::renderProcessTerminated, page_,
                     [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                         log_.write(LogLevel::Error, "host",
                                    "the page's renderer ended (status " +
                                        std::to_string(static_cast<int>(status)) + ", code " +
                                        std::to_string(code) + "): reloading the UI");
                         // A moment's pause, so that a renderer dying at every load does not
                         // spin both cores.
                         QTimer::singleShot(
                             1000, page_, [this] { page_->triggerAction(QWebEnginePage::Reload); });
                     });

    bridge_ =
        std::make_unique<Bridge>(registry_, [page = page_] { return page->showsPackagedUi(); });
    channel_ = new QWebChannel(page_);
    channel_->registerObject(QStringLiteral("bridge"), bridge_.get());
    page_->setWebChannel(channel_, QWebEngineScript::MainWorld);

    startUpHook();

    log_.write(LogLevel::Info, "host",
               "starting " + config_.productName + " " + config_.version + " (UI from " +
                   config_.uiOrigin + ")");
    window_->setUrl(QUrl(origin + "/"));
    window_->show();
}

Application::~Application() { releaseWebView(); }

// The page goes before its profile, and the profile while the web engine still runs: only then
// does the engine write out local storage it has been holding back.
void Application::releaseWebView() {
    window_.reset();
    delete page_;
    page_ = nullptr;
    channel_ = nullptr;
    delete profile_;
    profile_ = nullptr;
}

bool Application::shutDown(std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    // First, so that waits (a sign-in waiting for the browser, holding port 8462) and requests
    // in flight start ending meanwhile.
    auth_->shutdown.request_stop();
    workers_.requestStop();
    sqlQueue_.requestStop();
    sqlReads_.requestStop();
    releaseWebView();
    const auto left = [&] {
        return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                            until - std::chrono::steady_clock::now()),
                        std::chrono::milliseconds(0));
    };
    // The SQL queue first: a write the UI sent just before closing should land.
    const bool sqlDone = sqlQueue_.shutDown(left()) && sqlReads_.shutDown(left());
    const bool drained = workers_.shutDown(left()) && sqlDone;
    if (!drained)
        log_.write(LogLevel::Warn, "host",
                   "a command is still running after " + std::to_string(patience.count()) +
                       " ms: leaving without it");
    log_.write(LogLevel::Info, "host", "stopped");
    return drained;
}

void Application::quit(const std::string& why) {
    log_.write(LogLevel::Info, "host", "quitting: " + why);
    QCoreApplication::quit();
}

void Application::raiseWindow() {
    if (!window_) return;
    log_.write(LogLevel::Info, "host", "another launch asked for the window");
    if (window_->isMinimized()) window_->showNormal();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// The HTTP cache is not cleared while the engine runs: in this engine (Qt 6.4) the requests made
// during a clear fail, so the first sync after the next sign-in would find the platform
// unreachable, and there is no way to learn when a clear has ended. It goes before the next
// start opens the profile instead.
void Application::clearCacheLeftBySignOut() {
    std::error_code ec;
    if (!std::filesystem::exists(paths_.dataDir / kClearCacheMarker, ec)) return;
    std::filesystem::remove_all(paths_.dataDir / kCacheFolder, ec);
    if (ec) {
        log_.write(LogLevel::Error, "host", "could not clear the HTTP cache: " + ec.message());
        return;
    }
    std::filesystem::remove(paths_.dataDir / kClearCacheMarker, ec);
    log_.write(LogLevel::Info, "host", "HTTP cache cleared after a sign-out");
}

void Application::clearCookiesAndCache() {
    if (!profile_) return;
    profile_->cookieStore()->deleteAllCookies();
    std::ofstream(paths_.dataDir / kClearCacheMarker).put('1');
    log_.write(LogLevel::Info, "host", "cookies cleared; the HTTP cache goes at the next start");
}

// 5. Facilities that need the configuration: the self-update.
void Application::startUpHook() {
    updater_ = std::make_unique<updater::Updater>(
        updater::UpdaterConfig{config_.updateEndpoint, config_.updatePublicKey, config_.version,
                               paths_.dataDir / "updates"},
        updateTransport_, installerRunner_);
    registerUpdaterFacility(
        registry_, workers_, *updater_,
        [bridge = bridge_.get()](const std::string& event, const Json& payload) {
            bridge->emitHostEvent(QString::fromStdString(event),
                                  QString::fromStdString(payload.dump(
                                      -1, ' ', false, Json::error_handler_t::replace)));
        },
        [this](const std::string& line) { log_.write(LogLevel::Warn, "updater", line); });
}

void Application::exit(int code) { QCoreApplication::exit(code); }

void Application::restart() {
    // Inside an AppImage the executable path points into its temporary mount; the updated
    // image is the file named by APPIMAGE.
    const QString appImage = qEnvironmentVariable("APPIMAGE");
    QProcess next;
    next.setProgram(appImage.isEmpty() ? QCoreApplication::applicationFilePath() : appImage);
    next.setArguments(QCoreApplication::arguments().mid(1));
    // The new process would otherwise find this one still holding the instance lock, ask it for
    // its window and leave: it waits for the lock instead, which this process lets go at exit.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kLockWaitVariable, QStringLiteral("30"));
    next.setProcessEnvironment(env);
    if (!next.startDetached()) {
        // Better the running version than no application at all.
        log_.write(LogLevel::Error, "host",
                   "could not start the new instance: " + next.errorString().toStdString());
        return;
    }
    quit("restart");
}

}  // namespace orbeka
