#pragma once

#include "app/app_config.h"
#include "app/log_sink.h"
#include "core/registry.h"

#include <string>

namespace orbeka {

// What the window facility may do to the main window; the host's window implements it.
class WindowControl {
  public:
    virtual ~WindowControl() = default;
    virtual std::string title() const = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual bool isFullscreen() const = 0;
    virtual void setFullscreen(bool on) = 0;
    virtual bool isMaximized() const = 0;
    virtual bool isMinimized() const = 0;
    virtual bool isVisible() const = 0;
    virtual bool isFocused() const = 0;
    virtual void toggleMaximize() = 0;
    virtual Json innerSize() const = 0;
    virtual Json outerSize() const = 0;
    virtual double scaleFactor() const = 0;
};

class ProcessControl {
  public:
    virtual ~ProcessControl() = default;
    virtual void exit(int code) = 0;
    virtual void restart() = 0;
};

// The web profile's stored state that a sign-out must not leave behind.
class WebDataControl {
  public:
    virtual ~WebDataControl() = default;
    // Cookies and the HTTP cache go; local storage (device code, printer settings) stays.
    virtual void clearCookiesAndCache() = 0;
};

void registerOsFacility(Registry& registry);
void registerProcessFacility(Registry& registry, ProcessControl& process);
void registerLogFacility(Registry& registry, LogSink& sink);
void registerAppFacility(Registry& registry, const AppConfig& config, WebDataControl& webData);
void registerWindowFacility(Registry& registry, WindowControl& window);

}  // namespace orbeka
