/*
 * Reads the text a release signature covers and checks the URLs that updates come from. The
 * comment parser gathers tab-separated fields into a map first and copies the four required ones
 * out afterwards, so field order does not matter. The URL functions cut the string by hand and
 * keep no state between calls.
 */
#include "updater/release_comment.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace orbeka::updater {
namespace {

// Shown in an error message only, where the doubled backslashes print a visible \t instead of a
// real tab.
constexpr const char* kFormat =
    "timestamp:<n>\\tfile:<name>\\tversion:<x.y.z>\\tpackage:<name>\\tplatform:<os-arch>";

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

Result<ReleaseComment> parseReleaseComment(std::string_view text) {
    std::map<std::string, std::string> fields;
    while (true) {
        const auto tab = text.find('\t');
        const auto field = text.substr(0, tab);
        const auto colon = field.find(':');
        if (colon != std::string_view::npos) {
            const std::string key(field.substr(0, colon));
            // Only the first colon splits a field, so a value may contain more. emplace refuses a
            // key already present, which also catches repeats of keys that are not read below.
            if (!fields.emplace(key, std::string(field.substr(colon + 1))).second)
                return fail("the release signature's trusted comment gives `" + key + "` twice");
        }
        // The last field has no tab after it, so the loop ends only once that field has been
        // stored.
        if (tab == std::string_view::npos) break;
        text.remove_prefix(tab + 1);
    }
    ReleaseComment comment;
    if (const auto it = fields.find("file"); it != fields.end()) comment.file = it->second;
    if (const auto it = fields.find("version"); it != fields.end()) comment.version = it->second;
    if (const auto it = fields.find("package"); it != fields.end()) comment.package = it->second;
    if (const auto it = fields.find("platform"); it != fields.end()) comment.platform = it->second;
    if (comment.file.empty() || comment.version.empty() || comment.package.empty() ||
        comment.platform.empty())
        return fail(std::string("the release signature's trusted comment must name the file, "
                                "the version, the package and the platform (") +
                    kFormat + ")");
    if (comment.version.front() == 'v') comment.version.erase(0, 1);
    return comment;
}

std::string urlFileName(std::string_view url) {
    // Cut before looking for slashes: in "host/a/b.deb?x=/y" the last slash belongs to the query,
    // and the result must be "b.deb".
    url = url.substr(0, url.find_first_of("?#"));
    const auto scheme = url.find("://");
    if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
    const auto slash = url.find('/');
    // Without a path, the search below would return the host as the file name.
    if (slash == std::string_view::npos) return {};
    return std::string(url.substr(url.find_last_of('/') + 1));
}

bool isAllowedFeedUrl(std::string_view url, bool allowLoopbackHttp) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return false;
    const auto name = lower(url.substr(0, scheme));
    auto authority = url.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // Stands before the https test so that it applies to both schemes.
    if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
    if (name == "https") return true;
    if (name != "http" || !allowLoopbackHttp) return false;
    std::string host;
    // An IPv6 host contains colons itself, so the port is looked for after the bracket:
    // "[::1]:8080" gives the host "[::1]" and leaves ":8080".
    if (authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = lower(authority.substr(0, close + 1));
        authority.remove_prefix(close + 1);
    } else {
        const auto colon = authority.find(':');
        host = lower(authority.substr(0, colon));
        authority.remove_prefix(colon == std::string_view::npos ? authority.size() : colon);
    }
    if (!authority.empty() && authority.front() != ':') return false;
    // Whole-string comparison, so a longer name that merely begins with "localhost" does not
    // match.
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

}  // namespace orbeka::updater
