#pragma once

#include <string>

namespace orbeka {

// The static configuration compiled into the executable.
struct AppConfig {
    std::string productName = "Orbeka Desktop";
    std::string version;
    std::string identifier = "com.orbeka.desktop";
    std::string description = "Orbeka offline-first desktop";

    std::string windowLabel = "main";
    std::string windowTitle = "Orbeka Desktop";
    int width = 1280, height = 800, minWidth = 900, minHeight = 600;

    // Where the window loads the UI from: the embedded build, or the dev server.
    std::string uiOrigin;
    bool devUi = false;

    std::string appUrl, apiUrl, clientId;
    std::string updateEndpoint, updatePublicKey;

    std::size_t logFileMaxBytes = 40000;
};

AppConfig buildConfig();

inline constexpr const char* kUiScheme = "orbeka";
inline constexpr const char* kAssetScheme = "asset";
inline constexpr const char* kEmbeddedUiOrigin = "orbeka://localhost";
inline constexpr const char* kDevUiOrigin = "http://127.0.0.1:1420";

}  // namespace orbeka
