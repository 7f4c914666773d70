#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orbeka {

// The per-user folders named after the application identifier.
struct AppPaths {
    std::filesystem::path configDir;  // orbeka.db lives here
    std::filesystem::path dataDir;    // web profile, media cache
    std::filesystem::path logDir;
    std::filesystem::path mediaDir() const { return dataDir / "orbeka" / "media"; }
};

using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// The variable's value in UTF-8 (on Windows too); nothing when it is unset or empty.
std::optional<std::string> processEnv(const char* name);

// Windows: roaming AppData; macOS: Application Support and Logs; elsewhere the XDG folders.
AppPaths resolveAppPaths(const std::string& identifier, const EnvLookup& env = processEnv);

}  // namespace orbeka
