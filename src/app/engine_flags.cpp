/*
 * Appends each default switch to the user's flags unless the user already gave that switch.
 */
#include "app/engine_flags.h"

namespace orbeka {
namespace {

struct Default {
    const char* name;
    const char* value;  // empty: a switch without value
};

const Default kDefaults[] = {
    {"--js-flags", "--optimize-for-size"},
    {"--no-unsandboxed-zygote", ""},
};

// Matches whole switches only: "--js-flags=--x" counts as "--js-flags", while "--js-flags-x" does
// not, since neither the end, '=' nor a space follows the name. A rejected match moves the search
// on by one character.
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
    std::string flags = userFlags;
    for (const Default& option : kDefaults) {
        if (hasSwitch(userFlags, option.name)) continue;
        if (!flags.empty()) flags += ' ';
        flags += option.name;
        // A switch without value gets no '='.
        if (*option.value) flags += std::string("=") + option.value;
    }
    return flags;
}

}  // namespace orbeka
