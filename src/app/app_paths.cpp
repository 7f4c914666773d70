#include "app/app_paths.h"

#include <cstdlib>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace orbeka {

namespace {

// Values are UTF-8; a path made from them must not go through the ANSI code page, which on
// Windows cannot spell most of the names a user may have ("Łódź").
std::filesystem::path pathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

std::optional<std::string> processEnv(const char* name) {
#if defined(_WIN32)
    // getenv answers in the ANSI code page, which drops every letter it has not.
    const std::wstring wideName(name, name + std::char_traits<char>::length(name));
    const wchar_t* value = _wgetenv(wideName.c_str());
    if (value == nullptr || *value == L'\0') return std::nullopt;
    const int length = static_cast<int>(std::char_traits<wchar_t>::length(value));
    const int size = WideCharToMultiByte(CP_UTF8, 0, value, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, value, length, utf8.data(), size, nullptr, nullptr);
    return utf8;
#else
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
#endif
}

AppPaths resolveAppPaths(const std::string& identifier, const EnvLookup& env) {
    namespace fs = std::filesystem;
#if defined(_WIN32)
    const fs::path roaming = pathFromUtf8(env("APPDATA").value_or("."));
    const auto localAppData = env("LOCALAPPDATA");
    const fs::path local = localAppData ? pathFromUtf8(*localAppData) : roaming;
    return {roaming / identifier, roaming / identifier, local / identifier / "logs"};
#elif defined(__APPLE__)
    const fs::path home = pathFromUtf8(env("HOME").value_or("."));
    const fs::path support = home / "Library" / "Application Support" / identifier;
    return {support, support, home / "Library" / "Logs" / identifier};
#else
    const fs::path home = pathFromUtf8(env("HOME").value_or("."));
    const auto folder = [&](const char* name, fs::path fallback) {
        const auto value = env(name);
        return value ? pathFromUtf8(*value) : fallback;
    };
    const fs::path config = folder("XDG_CONFIG_HOME", home / ".config");
    const fs::path data = folder("XDG_DATA_HOME", home / ".local" / "share");
    return {config / identifier, data / identifier, data / identifier / "logs"};
#endif
}

}  // namespace orbeka
