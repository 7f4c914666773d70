/*
 * Works out the per-user folders for configuration, data and logs from environment variables, by
 * each platform's conventions; the lookup is passed in, so the rules can run against made-up
 * variables.
 */
#include "app_paths.h"

#include <cstdlib>

namespace orbeka {

// An empty variable counts as unset, so callers' value_or fallbacks apply to it too.
std::optional<std::string> processEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

AppPaths resolveAppPaths(const std::string& identifier, const EnvLookup& env) {
    namespace fs = std::filesystem;
#if defined(_WIN32)
    const fs::path roaming = env("APPDATA").value_or(".");
    const fs::path local = env("LOCALAPPDATA").value_or(roaming.string());
    return {roaming / identifier, roaming / identifier, local / identifier / "logs"};
#elif defined(__APPLE__)
    const fs::path home = env("HOME").value_or(".");
    const fs::path support = home / "Library" / "Application Support" / identifier;
    return {support, support, home / "Library" / "Logs" / identifier};
#else
    // With HOME=/home/u, XDG_DATA_HOME=/d and identifier x this gives /home/u/.config/x, /d/x and
    // /d/x/logs. Without HOME the fallbacks become relative to the working directory.
    const fs::path home = env("HOME").value_or(".");
    const auto folder = [&](const char* name, fs::path fallback) {
        const auto value = env(name);
        return value ? fs::path(*value) : fallback;
    };
    const fs::path config = folder("XDG_CONFIG_HOME", home / ".config");
    const fs::path data = folder("XDG_DATA_HOME", home / ".local" / "share");
    return {config / identifier, data / identifier, data / identifier / "logs"};
#endif
}

}  // namespace orbeka
