#include "app/engine_flags.h"

namespace orbeka {
namespace {

constexpr const char* kJsFlags = "--js-flags=--optimize-for-size";

bool hasSwitch(const std::string& flags, const std::string& name) {
    for (std::size_t at = flags.find(name); at != std::string::npos;
         at = flags.find(name, at + 1)) {
        const bool starts = at == 0 || flags[at - 1] == ' ';
        const std::size_t after = at + name.size();
        const bool ends = after == flags.size() || flags[after] == '=' || flags[after] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

}  // namespace

std::string engineFlags(const std::string& userFlags) {
    if (hasSwitch(userFlags, "--js-flags")) return userFlags;
    return userFlags.empty() ? kJsFlags : userFlags + " " + kJsFlags;
}

}  // namespace orbeka
