/*
 * Registers the host operations the page can call by name, grouped under the prefixes os, process,
 * log, app and window. Fixed answers are computed once at registration, while the other handlers
 * do their work at call time through the control objects passed in. Those objects are held by
 * reference, so they must outlive the registered handlers.
 */
#include "app/facilities.h"

#include <QLocale>
#include <QSysInfo>
#include <QtGlobal>

namespace orbeka {
namespace {

std::string osType() {
#if defined(_WIN32)
    return "windows";
#elif defined(__APPLE__)
    return "macos";
#else
    return "linux";
#endif
}

// Asks for the CPU the program runs on, which can differ from the one it was built for. Qt's
// "i386" becomes "x86" and "arm64" becomes "aarch64"; a name not listed here passes through
// unchanged.
std::string arch() {
    const auto cpu = QSysInfo::currentCpuArchitecture().toStdString();
    if (cpu == "x86_64") return "x86_64";
    if (cpu == "i386") return "x86";
    if (cpu == "arm64") return "aarch64";
    return cpu;
}

// Clamps the page's number into the enum's range: 0 gives Trace, 9 gives Error, and a level that
// is not an integer counts as 3. The values 2 to 4 are cast directly, so reordering LogLevel would
// change what the page's numbers mean.
LogLevel toLevel(const Json& level) {
    const auto n = level.is_number_integer() ? level.get<int>() : 3;
    if (n <= 1) return LogLevel::Trace;
    if (n >= 5) return LogLevel::Error;
    return static_cast<LogLevel>(n);
}

}  // namespace

void registerOsFacility(Registry& registry) {
    // The helper itself captures by reference and is used only during this function; the handler
    // it registers holds its own copy of the value.
    const auto constant = [&](const char* op, Json value) {
        registry.add(std::string("os|") + op, {},
                     immediate([value](const Json&) { return Outcome::ok(value); }));
    };
    constant("arch", arch());
    constant("platform", osType());
    constant("os_type", osType());
#if defined(_WIN32)
    constant("family", "windows");
    constant("exe_extension", "exe");
#else
    constant("family", "unix");
    constant("exe_extension", "");
#endif
    constant("version", QSysInfo::productVersion().toStdString());
    // Read on each call rather than stored like the constants above; an empty name is answered as
    // null.
    registry.add("os|locale", {}, immediate([](const Json&) {
                     const auto name = QLocale::system().bcp47Name().toStdString();
                     return Outcome::ok(name.empty() ? Json(nullptr) : Json(name));
                 }));
}

void registerProcessFacility(Registry& registry, ProcessControl& process) {
    registry.add("process|exit", {{"code", ArgType::Integer, true}},
                 immediate([&process](const Json& args) {
                     // A call that gives no code exits with 0.
                     process.exit(args.value("code", 0));
                     return Outcome::ok();
                 }));
    registry.add("process|restart", {}, immediate([&process](const Json&) {
                     process.restart();
                     return Outcome::ok();
                 }));
}

void registerLogFacility(Registry& registry, LogSink& sink) {
    // The handler indexes both arguments without looking for them first, so the names and types
    // declared here must stay in step with the body. The target is always "webview", which marks
    // the record as coming from the page.
    registry.add("log|log", {{"level", ArgType::Integer}, {"message", ArgType::String}},
                 immediate([&sink](const Json& args) {
                     sink.write(toLevel(args["level"]), "webview",
                                args["message"].get<std::string>());
                     return Outcome::ok();
                 }));
}

// The config is needed only during registration, because its values are copied into the handlers;
// webData is used later, at call time.
void registerAppFacility(Registry& registry, const AppConfig& config, WebDataControl& webData) {
    const auto constant = [&](const char* op, Json value) {
        registry.add(std::string("app|") + op, {},
                     immediate([value](const Json&) { return Outcome::ok(value); }));
    };
    constant("version", config.version);
    constant("name", config.productName);
    constant("identifier", config.identifier);
    constant("host_version", std::string("Qt ") + qVersion());
    constant("supports_multiple_windows", false);
    constant("bundle_type", nullptr);
    // The embed token travels in the frame's address, so the platform's pages and their cache
    // must not outlive the session that opened them.
    registry.add("app|clear_web_data", {}, immediate([&webData](const Json&) {
                     webData.clearCookiesAndCache();
                     return Outcome::ok();
                 }));
}

void registerWindowFacility(Registry& registry, WindowControl& window) {
    // Unlike a constant, the read function runs at each call, so the answer follows the window's
    // current state. It is copied into the handler, as this helper is gone by then.
    const auto query = [&](const char* op, std::function<Json()> read) {
        registry.add(std::string("window|") + op, {},
                     immediate([read](const Json&) { return Outcome::ok(read()); }));
    };
    query("title", [&window] { return Json(window.title()); });
    query("is_fullscreen", [&window] { return Json(window.isFullscreen()); });
    query("is_maximized", [&window] { return Json(window.isMaximized()); });
    query("is_minimized", [&window] { return Json(window.isMinimized()); });
    query("is_visible", [&window] { return Json(window.isVisible()); });
    query("is_focused", [&window] { return Json(window.isFocused()); });
    query("inner_size", [&window] { return window.innerSize(); });
    query("outer_size", [&window] { return window.outerSize(); });
    query("scale_factor", [&window] { return Json(window.scaleFactor()); });
    // WindowControl has no query for these properties, so the answers are fixed.
    for (const char* op : {"is_decorated", "is_resizable", "is_maximizable", "is_minimizable",
                           "is_closable", "is_enabled"})
        query(op, [] { return Json(true); });
    query("is_always_on_top", [] { return Json(false); });
    // One window, in line with the false answered by app|supports_multiple_windows.
    query("get_all_windows", [] { return Json::array({"main"}); });

    registry.add("window|set_title", {{"title", ArgType::String}},
                 immediate([&window](const Json& args) {
                     window.setTitle(args["title"].get<std::string>());
                     return Outcome::ok();
                 }));
    registry.add("window|set_fullscreen", {{"value", ArgType::Boolean}},
                 immediate([&window](const Json& args) {
                     window.setFullscreen(args["value"].get<bool>());
                     return Outcome::ok();
                 }));
    registry.add("window|internal_toggle_maximize", {}, immediate([&window](const Json&) {
                     window.toggleMaximize();
                     return Outcome::ok();
                 }));
}

}  // namespace orbeka
