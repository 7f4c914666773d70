// Prints the host's command table (every name the UI may call, with its argument shapes) as
// JSON, or with `--check FILE` compares it with the table the UI's typed calls are checked
// against (ui/src/lib/hostCommandTable.json). Each module adds its commands here as the
// application does, over stand-ins: nothing is called, only the table is read.
#include "app/facilities.h"
#include "auth/auth_commands.h"
#include "auth/store/memory/memory_credential_store.h"
#include "core/command_table.h"
#include "files/file_commands.h"
#include "io/clock.h"
#include "io/fake_http_client.h"
#include "media/media_commands.h"
#include "printing/bluetooth/bluetooth_commands.h"
#include "printing/bluetooth/fake_bluetooth.h"
#include "printing/printing_commands.h"
#include "printing/usb/fake_usb.h"
#include "printing/usb/usb_commands.h"
#include "sql/sql_commands.h"
#include "sql/sql_facility.h"
#include "updater/register_updater.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

using namespace orbeka;

namespace {

struct NoBrowser final : auth::BrowserLauncher {
    Done open(const std::string&) override { return done(); }
};
struct NoSpooler final : printing::Spooler {
    Done printRaw(const std::optional<std::string>&, std::string_view) override { return done(); }
    std::vector<std::string> printers() override { return {}; }
};
struct NoHtmlPrinter final : printing::HtmlPrinter {
    // The callback is dropped unanswered, which is fine only because no command is run; a caller
    // waiting for it would wait forever.
    void print(std::string, std::function<void(Result<bool>)>) override {}
};
struct NoSaveDialog final : files::SaveDialog {
    void choose(std::string, std::function<void(std::optional<std::filesystem::path>)>) override {}
};
struct NoUpdates final : updater::UpdateTransport {
    Result<updater::FetchedText> get(const std::string&) override { return fail("none"); }
    Result<int> download(const std::string&, const updater::ChunkSink&) override {
        return fail("none");
    }
};
struct NoInstaller final : updater::InstallerRunner {
    Done run(const std::filesystem::path&, const updater::VerifiedInstaller&) override {
        return done();
    }
};
struct NoProcess final : ProcessControl {
    void exit(int) override {}
    void restart() override {}
};
struct NoWebData final : WebDataControl {
    void clearCookiesAndCache() override {}
};
struct NoWindow final : WindowControl {
    std::string title() const override { return {}; }
    void setTitle(const std::string&) override {}
    bool isFullscreen() const override { return false; }
    void setFullscreen(bool) override {}
    bool isMaximized() const override { return false; }
    bool isMinimized() const override { return false; }
    bool isVisible() const override { return false; }
    bool isFocused() const override { return false; }
    void toggleMaximize() override {}
    Json innerSize() const override { return nullptr; }
    Json outerSize() const override { return nullptr; }
    double scaleFactor() const override { return 1; }
};

// The services are static so that they outlive the registry, whose commands are registered with
// references to them. Their order matters, as later ones are built from earlier ones: `auth` takes
// four of those above it.
Json hostTable() {
    static InlineExecutor executor;
    static io::ManualClock clock;
    static io::FakeHttpClient http;
    static auth::MemoryCredentialStore credentials;
    static NoBrowser browser;
    static auth::AuthServices auth{credentials, browser, http, clock};
    static NoSpooler spooler;
    static printing::FakeSerialPorts serial;
    static NoHtmlPrinter html;
    static bluetooth::FakeBluetoothStack bluetoothStack{clock};
    static usb::FakeUsbLayer usbLayer;
    static NoSaveDialog saveDialog;
    static NoUpdates updates;
    static NoInstaller installer;
    // The default configuration has no download folder, so the clean-up in the updater's
    // constructor finds nothing to list and deletes no files.
    static updater::Updater updater{updater::UpdaterConfig{}, updates, installer};
    static NoProcess process;
    static NoWebData webData;
    static NoWindow window;
    static const AppConfig config;
    static SqlFacility sql{{}, {}};
    static LogSink log{{}, 0, false};

    // A module the application registers has to be registered here too. Without it, its commands
    // are absent from the table, and a check reports the UI's entries for them as "not in the
    // host".
    Registry registry(allowedCalls());
    registerOsFacility(registry);
    registerProcessFacility(registry, process);
    registerLogFacility(registry, log);
    registerSqlFacility(registry, sql, executor, executor);
    auth::registerAuthCommands(registry, executor, auth);
    media::registerMediaCommands(registry, executor, media::MediaServices{http, {}});
    printing::registerPrintingCommands(registry, executor, {spooler, serial, html});
    bluetooth::registerBluetoothCommands(registry, executor, {bluetoothStack, clock});
    usb::registerUsbCommands(registry, executor, usbLayer);
    files::registerFileCommands(registry, executor, saveDialog);
    registerAppFacility(registry, config, webData);
    registerWindowFacility(registry, window);
    // Events from the updater go nowhere, as nobody listens here.
    registerUpdaterFacility(registry, executor, updater, [](const std::string&, const Json&) {});
    return registry.describe();
}

}  // namespace

// Exits with 0 when the table was printed or matches the file, 1 when it differs, and 2 for wrong
// arguments.
int main(int argc, char** argv) {
    const Json table = hostTable();
    if (argc == 3 && std::string(argv[1]) == "--check") {
        std::ifstream in(argv[2]);
        // With exceptions switched off, a missing or malformed file gives a discarded value
        // instead of a throw. That never equals the table, so it takes the path of a mismatch.
        const Json expected = Json::parse(in, nullptr, false);
        if (expected == table) return 0;
        std::cerr << argv[2]
                  << " is not the host's command table; the host declares (write this there, and "
                     "make ui/src/lib/hostCalls.ts declare the same):\n"
                  << table.dump(2) << "\n";
        // A discarded value has no entries to compare, so only the full table is printed then.
        if (!expected.is_discarded()) {
            // Finds commands that are new or whose arguments changed. contains() has to come
            // first, because `expected` is const and reading an absent key from a const object is
            // undefined.
            for (const auto& [name, args] : table.items())
                if (!expected.contains(name) || expected[name] != args)
                    std::cerr << "differs or missing there: " << name << "\n";
            // The other direction: names the file still lists but the host no longer declares,
            // which the loop above cannot meet.
            for (const auto& [name, args] : expected.items())
                if (!table.contains(name)) std::cerr << "not in the host: " << name << "\n";
        }
        return 1;
    }
    // Also reached by "--check" without a file and by three arguments whose first is something
    // else.
    if (argc != 1) {
        std::cerr << "usage: " << argv[0] << " [--check FILE]\n";
        return 2;
    }
    std::cout << table.dump(2) << "\n";
    return 0;
}
