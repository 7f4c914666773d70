#pragma once

#include "app/app_config.h"
#include "app/app_paths.h"
#include "app/facilities.h"
#include "app/log_sink.h"
#include "app/thread_pool_executor.h"
#include "auth/auth_services.h"
#include "auth/browser_launcher.h"
#include "auth/credential_store.h"
#include "core/registry.h"
#include "io/clock.h"
#include "io/http_client.h"
#include "printing/bluetooth/bluetooth_adapter.h"
#include "printing/usb/usb_device_layer.h"
#include "updater/installer_runner.h"
#include "updater/update_transport.h"
#include "updater/updater.h"

#include <chrono>
#include <memory>

class QWebEngineProfile;
class QWebChannel;

namespace orbeka {

class AppPage;
class Bridge;
class MainWindow;
class SqlFacility;
namespace files {
class QtSaveDialog;
}

// The application object: owns the configuration, the facilities, the command table and the
// window for the life of the process. Construction is the start-up sequence; it throws when
// the application cannot run.
class Application final : public ProcessControl, public WebDataControl {
  public:
    Application();
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    void exit(int code) override;
    void restart() override;
    void clearCookiesAndCache() override;

    // Ends the event loop as closing the window does; `why` goes to the log.
    void quit(const std::string& why);
    // A later launch asked for the window.
    void raiseWindow();

    // After the event loop: tells the commands the application is going away (see
    // `Executor::stopToken`), writes out the web profile, then waits for the worker tasks at
    // most `patience`. False when some are still running: the caller must then leave the
    // process without destroying this object, since those tasks still use it.
    bool shutDown(std::chrono::milliseconds patience);

  private:
    void startUpHook();
    void releaseWebView();
    void clearCacheLeftBySignOut();

    AppConfig config_;
    AppPaths paths_;
    LogSink log_;
    Registry registry_;
    std::unique_ptr<SqlFacility> sql_;
    std::unique_ptr<auth::CredentialStore> credentials_;
    io::SystemProcessRunner processes_;
    auth::SystemBrowserLauncher browser_{processes_};
    io::CurlHttpClient http_;
    io::SystemClock clock_;
    std::unique_ptr<bluetooth::BluetoothStack> bluetooth_;
    std::unique_ptr<usb::UsbDeviceLayer> usb_;
    files::QtSaveDialog* saveDialog_ = nullptr;
    std::unique_ptr<auth::AuthServices> auth_;
    updater::HttpUpdateTransport updateTransport_{http_};
    updater::SystemInstallerRunner installerRunner_{
        processes_, updater::SystemInstallerRunner::runningExecutable()};
    std::unique_ptr<updater::Updater> updater_;
    // Answers of tasks still running reach it until the workers have drained.
    std::unique_ptr<Bridge> bridge_;
    // Declared after what their tasks use, so that they drain first when the application ends.
    ThreadPoolExecutor workers_{8};
    ThreadPoolExecutor sqlQueue_{1};
    ThreadPoolExecutor sqlReads_{2};
    QWebEngineProfile* profile_ = nullptr;
    AppPage* page_ = nullptr;
    std::unique_ptr<MainWindow> window_;
    QWebChannel* channel_ = nullptr;
};

}  // namespace orbeka
