#include "app/app_config.h"
#include "app/app_paths.h"
#include "app/application.h"
#include "app/engine_flags.h"
#include "app/graphics_backend.h"
#include "app/host_heap.h"
#include "app/polite_stop.h"
#include "app/schemes.h"
#include "app/single_instance.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

// How long closing waits for commands still running: a sign-in waiting for the browser must
// not keep an invisible process (and the sign-in port) alive.
constexpr std::chrono::milliseconds kWorkerPatience{500};

}  // namespace

int main(int argc, char* argv[]) {
    orbeka::tuneHostHeap();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            QByteArray::fromStdString(orbeka::engineFlags(
                orbeka::processEnv("QTWEBENGINE_CHROMIUM_FLAGS").value_or(""))));
    for (const auto& [name, value] : orbeka::graphicsEnvironment(orbeka::readGraphicsFacts()))
        qputenv(name.c_str(), QByteArray::fromStdString(value));
    orbeka::registerCustomSchemes();
    QApplication qt(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("com.orbeka.desktop"));
    try {
        const auto identifier = orbeka::buildConfig().identifier;
        const auto paths = orbeka::resolveAppPaths(identifier);
        // Read once and forgotten, so that nothing this process starts inherits it.
        const auto lockWait = orbeka::lockWaitFrom(orbeka::processEnv(orbeka::kLockWaitVariable));
        qunsetenv(orbeka::kLockWaitVariable);

        // Before anything opens the database or the web profile.
        const auto runtimeDir = orbeka::processEnv("XDG_RUNTIME_DIR");
        orbeka::SingleInstance instance(
            paths.dataDir, identifier,
            runtimeDir ? std::optional<std::filesystem::path>(*runtimeDir) : std::nullopt);
        if (!instance.acquire(lockWait)) {
            if (instance.askRunningToActivate(std::chrono::seconds(3))) return 0;
            // It holds the lock but no longer answers: it is on its way out (closed a moment
            // ago). Take its place once it is gone.
            if (!instance.acquire(std::chrono::seconds(10))) {
                std::fprintf(stderr, "Orbeka Desktop is already running but does not answer\n");
                return 0;
            }
        }

        // Listening before the (slower) start, so that a launch meanwhile finds us.
        orbeka::Application* running = nullptr;
        instance.listen([&running] {
            if (running) running->raiseWindow();
        });
        orbeka::Application app;
        running = &app;
        orbeka::quitOnPoliteStop(&qt, [&app] { app.quit("stop requested by the system"); });
        const int code = QApplication::exec();
        if (!app.shutDown(kWorkerPatience)) {
            // A task still uses the application's objects: leave without destroying them. The
            // system closes its sockets (the sign-in port with them); the web profile and the
            // log are already written.
            instance.release();
            std::fflush(nullptr);
            std::_Exit(code);
        }
        return code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Orbeka Desktop n’a pas pu démarrer : %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Orbeka Desktop n’a pas pu démarrer.\n");
    }
    return 1;
}
