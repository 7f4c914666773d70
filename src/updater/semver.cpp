/*
 * Parses semantic versions strictly and orders them by precedence. Parsing peels the text from the
 * right, build metadata first, then the pre-release, until only the three numbers remain.
 * Comparison relies on what parsing refused: numeric identifiers carry no leading zeros, so they
 * can be compared as text.
 */
#include "updater/semver.h"

#include <algorithm>
#include <charconv>

namespace orbeka::updater {
namespace {

bool isDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool isIdentifier(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        const bool ok =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Refuses leading zeros, though "0" itself is fine, and values that do not fit 64 bits, which
// from_chars reports through `ec`.
std::optional<std::uint64_t> number(std::string_view s) {
    if (!isDigits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Keeps empty parts: "1..2" gives "1", "" and "2", and an empty string gives one empty part. The
// callers depend on this to refuse stray dots. The parts are views into `s` and must not outlive
// its text.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? s.npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

std::strong_ordering compareIdentifier(const std::string& a, const std::string& b) {
    const bool aNum = isDigits(a);
    const bool bNum = isDigits(b);
    if (aNum && bNum) {
        // No leading zeros were accepted, so the longer digit string is the larger number.
        if (a.size() != b.size()) return a.size() <=> b.size();
        // At equal length, text order and numeric order agree. The length test above is what puts
        // "2" before "10".
        return a.compare(b) <=> 0;
    }
    if (aNum != bNum) return aNum ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemVer> parseSemVer(std::string_view text) {
    SemVer v;
    // The build is cut off before the dash is searched for, because it may contain dashes:
    // "1.2.3+a-b" has no pre-release.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        const auto build = text.substr(plus + 1);
        for (auto part : split(build, '.'))
            if (!isIdentifier(part)) return std::nullopt;
        v.build = std::string(build);
        text = text.substr(0, plus);
    }
    // The first dash starts the pre-release and later ones belong to its identifiers, so
    // "1.0.0-x-y" has the single identifier "x-y".
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto part : split(text.substr(dash + 1), '.')) {
            // An all-digit identifier must also pass number(), so "01" is refused while "0a" is
            // allowed.
            if (!isIdentifier(part) || (isDigits(part) && !number(part))) return std::nullopt;
            v.preRelease.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    const auto major = number(core[0]);
    const auto minor = number(core[1]);
    const auto patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::strong_ordering compareSemVer(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // With equal numbers, the version without a pre-release is the newer one. Comparing list sizes
    // alone would put 1.0.0 before 1.0.0-rc.1.
    if (a.preRelease.empty() && b.preRelease.empty()) return std::strong_ordering::equal;
    if (a.preRelease.empty()) return std::strong_ordering::greater;
    if (b.preRelease.empty()) return std::strong_ordering::less;
    const auto n = std::min(a.preRelease.size(), b.preRelease.size());
    for (std::size_t i = 0; i < n; ++i)
        if (auto c = compareIdentifier(a.preRelease[i], b.preRelease[i]); c != 0) return c;
    // Reached when all shared identifiers are equal: 1.0.0-alpha sorts before 1.0.0-alpha.1.
    return a.preRelease.size() <=> b.preRelease.size();
}

}  // namespace orbeka::updater
