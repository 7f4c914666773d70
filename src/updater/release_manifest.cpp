/*
 * Turns the body of a release feed into a checked manifest and picks one platform's installer from
 * it. Parsing validates the version, notes and date and requires a `platforms` object, but leaves
 * the entries inside it unchecked. The whole JSON moves into the manifest, and releaseFor later
 * validates just the entry asked for. The platform key is fixed when the program is built.
 */
#include "updater/release_manifest.h"

namespace orbeka::updater {
namespace {

constexpr const char* kDeserializeFailed = "failed to deserialize update response: ";

Failure malformed(const std::string& reason) { return fail(kDeserializeFailed + reason); }

// nlohmann prefixes its messages with "[json.exception.parse_error.101] "; the rest is the text.
std::string parserMessage(const std::string& what) {
    if (!what.empty() && what[0] == '[') {
        // "[json.exception.parse_error.101] parse error" becomes "parse error": the 2 skips the
        // bracket and the space. Text without that prefix is returned unchanged.
        const auto end = what.find("] ");
        if (end != std::string::npos) return what.substr(end + 2);
    }
    return what;
}

// Reads exactly `count` decimal digits and checks the length first, so callers may pass a position
// past the end. `value` is meaningful only when the result is true.
bool digitsAt(std::string_view s, std::size_t at, std::size_t count, int& value) {
    if (at + count > s.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

// `month` must be 1 to 12, since it indexes the table. Century years are leap only when divisible
// by 400: February has 29 days in 2000 and 28 in 1900.
int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

bool isRfc3339DateTime(std::string_view s) {
    int year, month, day, hour, minute, second;
    // The fixed part, "2026-03-01T10:20:30", is 19 characters long. The size test must stay ahead
    // of the direct indexing here and below, which relies on it.
    if (!digitsAt(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digitsAt(s, 5, 2, month) ||
        s[7] != '-' || !digitsAt(s, 8, 2, day))
        return false;
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return false;
    if (!digitsAt(s, 11, 2, hour) || s[13] != ':' || !digitsAt(s, 14, 2, minute) || s[16] != ':' ||
        !digitsAt(s, 17, 2, second))
        return false;
    // The month range is tested before daysInMonth is called, because that function does not check
    // it. Second 60 is accepted for leap seconds.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 60)
        return false;
    std::size_t at = 19;
    if (at < s.size() && s[at] == '.') {
        const std::size_t first = ++at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
        // A dot needs at least one digit after it, so "10:20:30.Z" is refused.
        if (at == first) return false;
    }
    // A time without an offset is refused, since it would not name a definite moment.
    if (at == s.size()) return false;
    if (s[at] == 'Z' || s[at] == 'z') return at + 1 == s.size();
    if (s[at] != '+' && s[at] != '-') return false;
    int offsetHours, offsetMinutes;
    // A numeric offset takes exactly six characters, as in "+01:00". Requiring the string to end
    // there rules out trailing text and keeps s[at + 3] in range.
    return at + 6 == s.size() && digitsAt(s, at + 1, 2, offsetHours) && s[at + 3] == ':' &&
           digitsAt(s, at + 4, 2, offsetMinutes) && offsetHours <= 23 && offsetMinutes <= 59;
}

Result<ReleaseManifest> parseReleaseManifest(std::string_view body) {
    Json json;
    try {
        json = Json::parse(body);
    } catch (const Json::exception& e) {
        return malformed(parserMessage(e.what()));
    }
    if (!json.is_object()) return malformed("expected a JSON object");

    ReleaseManifest manifest;
    const auto version = json.find("version");
    if (version == json.end()) return malformed("missing field `version`");
    if (!version->is_string()) return malformed("invalid type for `version`: expected a string");
    std::string text = version->get<std::string>();
    // Release tags are often written "v1.2.3".
    if (!text.empty() && text[0] == 'v') text.erase(0, 1);
    const auto semver = parseSemVer(text);
    // Quotes the version as the feed gave it, with any leading "v", while the manifest stores the
    // stripped text.
    if (!semver) return malformed("invalid semantic version `" + version->get<std::string>() + "`");
    manifest.version = text;
    manifest.semver = *semver;

    // A null counts as absent, here and for `pub_date`; any other value of the wrong type fails
    // the whole manifest.
    if (const auto notes = json.find("notes"); notes != json.end() && !notes->is_null()) {
        if (!notes->is_string()) return malformed("invalid type for `notes`: expected a string");
        manifest.notes = notes->get<std::string>();
    }

    if (const auto date = json.find("pub_date"); date != json.end() && !date->is_null()) {
        if (!date->is_string() || !isRfc3339DateTime(date->get<std::string>()))
            return fail("invalid value for `pub_date`: " +
                        (date->is_string() ? date->get<std::string>() : date->dump()));
        manifest.pubDate = date->get<std::string>();
    }

    const auto platforms = json.find("platforms");
    if (platforms == json.end()) return malformed("missing field `platforms`");
    if (!platforms->is_object())
        return malformed("invalid type for `platforms`: expected an object");

    // Must come last: the iterators above point into `json`, which is emptied by the move.
    manifest.raw = std::move(json);
    return manifest;
}

Result<PlatformRelease> releaseFor(const ReleaseManifest& manifest,
                                   const std::string& platformKey) {
    // at() throws when the key is missing, so the manifest must come from parseReleaseManifest,
    // which guarantees a `platforms` object.
    const Json& platforms = manifest.raw.at("platforms");
    const auto entry = platforms.find(platformKey);
    if (entry == platforms.end())
        return fail("the release has no installer for the platform `" + platformKey + "`");
    if (!entry->is_object())
        return malformed("invalid type for platform `" + platformKey + "`: expected an object");
    // A missing field and one that is not a string both become empty, so both are reported below
    // as not set.
    const auto text = [&](const char* key) -> std::string {
        const auto it = entry->find(key);
        return it != entry->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    PlatformRelease release{text("url"), text("signature")};
    if (release.url.empty()) return fail("the `url` field was not set on the updater response");
    if (release.signature.empty())
        return fail("the `signature` field was not set on the updater response");
    return release;
}

std::string currentOs() {
#if defined(_WIN32)
    return "windows";
#elif defined(__APPLE__)
    return "darwin";
#elif defined(__linux__)
    return "linux";
#else
    return "";
#endif
}

// Names the architecture the program was built for, not the machine's: a 32-bit x86 build reports
// "x86" on a 64-bit system too.
std::string currentArch() {
#if defined(__x86_64__) || defined(_M_X64)
    return "x86_64";
#elif defined(__i386__) || defined(_M_IX86)
    return "x86";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "aarch64";
#elif defined(__arm__) || defined(_M_ARM)
    return "arm";
#else
    return "";
#endif
}

// An unknown part stays empty but the dash remains, as in "linux-".
std::string currentPlatformKey() { return currentOs() + "-" + currentArch(); }

}  // namespace orbeka::updater
