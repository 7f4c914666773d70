/*
 * Builds the desktop host and ties its parts together. The constructor registers the native
 * commands, sets up the web profile and page, connects the two through the bridge and web channel,
 * and loads the UI last, so that a page script finds its commands in place. Registration, window
 * and updater share one registry, and the parts hold references or pointers to each other, which
 * makes the order of construction and teardown matter. Exit and restart only end the event loop;
 * the teardown follows in the destructor.
 */
#include "application.h"

#include "auth_commands.h"
#include "bridge.h"
#include "command_table.h"
#include "main_window.h"
#include "register_updater.h"
#include "schemes.h"

#include "sql_commands.h"
#include "sql_facility.h"
#include "store/system_credential_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <stdexcept>

namespace orbeka {
namespace {

QString qtPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// Wraps Qt's own qwebchannel.js as a script the profile injects into pages. A missing resource
// throws, which ends the start-up, because the UI could not reach the bridge without it.
QWebEngineScript channelScript() {
    QFile file(":/qtwebchannel/qwebchannel.js");
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the web channel script is missing from the Qt installation");
    QWebEngineScript script;
    script.setName("orbeka-webchannel");
    script.setSourceCode(QString::fromUtf8(file.readAll()));
    // DocumentCreation runs this before the page's own scripts, which can then use QWebChannel at
    // once. The world must match the one given to setWebChannel, or the script would not see the
    // transport.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    // Framed pages (the platform's back office) must never see the transport.
    script.setRunsOnSubFrames(false);
    return script;
}

}  // namespace

// Members initialise in the order the class declares them, whatever the order here, so config_
// must be declared before paths_, and both before log_, which reads them.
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
    // SQL has an executor of its own, so a sign-in that holds one of workers_ does not hold up
    // database calls.
    registerSqlFacility(registry_, *sql_, sqlQueue_);
    // 3. The command table; each module implements its own commands.
    declareCommands(registry_);
    credentials_ = auth::makeSystemCredentialStore();
    auth_ = std::make_unique<auth::AuthServices>(
        auth::AuthServices{*credentials_,
                           browser_,
                           http_,
                           clock_,
                           {},
                           {config_.appUrl, config_.apiUrl, config_.clientId}});
    auth::registerAuthCommands(registry_, workers_, *auth_);

    // 4. Configuration and window.
    registerAppFacility(registry_, config_);
    // The storage name makes this a disk-based profile. Its folders, scheme handlers and scripts
    // are all set before the page is created, so the first load already uses them.
    profile_ = new QWebEngineProfile(QStringLiteral("orbeka"), qApp);
    profile_->setPersistentStoragePath(qtPath(paths_.dataDir / "webview"));
    profile_->setCachePath(qtPath(paths_.dataDir / "webview-cache"));
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    profile_->installUrlSchemeHandler(kUiScheme, new UiSchemeHandler(profile_));
    profile_->installUrlSchemeHandler(
        kAssetScheme, new AssetSchemeHandler(paths_.mediaDir(),
                                             QString::fromStdString(config_.uiOrigin), profile_));
    profile_->scripts()->insert(channelScript());

    const QString origin = QString::fromStdString(config_.uiOrigin);
    page_ = new AppPage(profile_, origin, profile_);
    page_->settings()->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
    window_ = std::make_unique<MainWindow>(config_, page_);
    registerWindowFacility(registry_, *window_);

    // The bridge gets a function rather than a fixed answer because the page can navigate: whether
    // it shows the packaged UI has to be asked at the time of a call.
    bridge_ = new Bridge(
        registry_, [page = page_] { return page->showsPackagedUi(); }, page_);
    channel_ = new QWebChannel(page_);
    channel_->registerObject(QStringLiteral("bridge"), bridge_);
    page_->setWebChannel(channel_, QWebEngineScript::MainWorld);

    // Runs after bridge_ is set, since the updater's event callback copies that pointer, and
    // before setUrl, so the update commands are registered when the UI starts.
    startUpHook();

    log_.write(LogLevel::Info, "host",
               "starting " + config_.productName + " " + config_.version + " (UI from " +
                   config_.uiOrigin + ")");
    window_->setUrl(QUrl(origin + "/"));
    window_->show();
}

Application::~Application() {
    // A sign-in waiting for the browser would hold a worker, and port 8462, for minutes.
    auth_->shutdown.request_stop();
    // The window goes before the profile because it was built around page_, which belongs to that
    // profile.
    window_.reset();
    delete profile_;
}

// 5. Facilities that need the configuration: the self-update.
void Application::startUpHook() {
    updater_ = std::make_unique<updater::Updater>(
        updater::UpdaterConfig{config_.updateEndpoint, config_.updatePublicKey, config_.version,
                               paths_.dataDir / "updates"},
        updateTransport_, installerRunner_);
    // The callback captures the value bridge_ has now, not the member, so a later change to
    // bridge_ would not reach it.
    registerUpdaterFacility(
        registry_, workers_, *updater_,
        [bridge = bridge_](const std::string& event, const Json& payload) {
            // The replace handler turns invalid UTF-8 in a payload into the replacement character;
            // the default handler would throw from inside the callback.
            bridge->emitHostEvent(QString::fromStdString(event),
                                  QString::fromStdString(payload.dump(
                                      -1, ' ', false, Json::error_handler_t::replace)));
        },
        [this](const std::string& line) { log_.write(LogLevel::Warn, "updater", line); });
}

// The qualified name matters: a plain exit(code) here would call this method again. The code
// becomes the result of exec() in main.
void Application::exit(int code) { QCoreApplication::exit(code); }

void Application::restart() {
    // Inside an AppImage the executable path points into its temporary mount; the updated
    // image is the file named by APPIMAGE.
    const QString appImage = qEnvironmentVariable("APPIMAGE");
    // The arguments go on without the first one, the program name, which startDetached supplies
    // itself.
    QProcess::startDetached(appImage.isEmpty() ? QCoreApplication::applicationFilePath() : appImage,
                            QCoreApplication::arguments().mid(1));
    QCoreApplication::quit();
}

}  // namespace orbeka
