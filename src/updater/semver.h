#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbeka::updater {

// A semantic version (MAJOR.MINOR.PATCH[-pre.release][+build]). Build metadata is kept for
// display but takes no part in ordering.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> preRelease;
    std::string build;
};

// Strict: three numbers without leading zeros, identifiers of [0-9A-Za-z-], no empty one.
std::optional<SemVer> parseSemVer(std::string_view text);

// Precedence: numbers first; a pre-release sorts before its release; pre-release identifiers
// compare one by one, numeric ones as numbers and below alphanumeric ones, a shorter list first.
std::strong_ordering compareSemVer(const SemVer& a, const SemVer& b);

}  // namespace orbeka::updater
