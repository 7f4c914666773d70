/*
 * Encodes form fields for bodies and queries, checks absolute URLs and decodes the query of an
 * incoming request target. withQuery() builds on formEncode(), while targetQuery() reverses the
 * same encoding piece by piece. The functions share no state and work on their arguments alone.
 */
#include "auth/url.h"

#include "auth/utf16_units.h"
#include "io/url.h"

#include <cctype>
#include <charconv>

namespace orbeka::auth {
namespace {

// The unsigned parameter matters: std::isalnum is undefined for the negative values that bytes
// from 0x80 up take where char is signed.
bool isFormSafe(unsigned char c) {
    return std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_';
}

// Works on bytes, not characters: "é b" is C3 A9 20 62 and becomes "%C3%A9+b".
std::string encodeComponent(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (isFormSafe(c)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form decoding: "+" is a space, %XX a byte; a "%" not followed by two hex digits stays.
std::string decodeComponent(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            // For "%41" this gives 4 * 16 + 1 = 65, "A". The two digits are then skipped here and
            // the loop's own step passes the "%". "%4" fails the length test and is kept as it
            // stands.
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    // Escapes can spell any bytes, so the repair waits for the whole text: a character such as
    // "%C3%A9" is valid only once both bytes are joined.
    return validUtf8(out);
}

bool isForbiddenHostChar(unsigned char c) {
    if (c <= 0x20 || c == 0x7F) return true;
    // Bytes from 0x80 up are not in this list, so host names written in UTF-8 pass.
    for (const char f : std::string_view("#%/:<>?@[\\]^|")) {
        if (c == static_cast<unsigned char>(f)) return true;
    }
    return false;
}

}  // namespace

std::string withoutTrailingSlashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string formEncode(const FormFields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out += '&';
        out += encodeComponent(name);
        out += '=';
        out += encodeComponent(value);
    }
    return out;
}

Done checkAbsoluteUrl(std::string_view url) {
    const std::optional<std::string> scheme = io::urlScheme(url);
    if (!scheme) return fail("relative URL without a base");
    // For other schemes having one is enough; the host and port rules below concern http and https
    // only.
    if (*scheme != "http" && *scheme != "https") return done();

    const std::string_view authority = io::webAuthority(url);
    std::string_view host = authority;
    std::string_view port;
    // An IPv6 host contains colons itself, so the port is looked for only after the bracket:
    // "[::1]:8080" gives the host "[::1]" and the port "8080".
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return fail("invalid IPv6 address");
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return fail("invalid IPv6 address");
            port = after.substr(1);
        }
    } else if (const std::size_t c = authority.find(':'); c != std::string_view::npos) {
        host = authority.substr(0, c);
        port = authority.substr(c + 1);
    }
    if (host.empty()) return fail("empty host");
    if (!host.starts_with('[')) {
        for (const unsigned char c : host) {
            if (isForbiddenHostChar(c)) return fail("invalid domain character");
        }
    }
    if (!port.empty()) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        // from_chars stops at the first non-digit, so the end is compared too: "80a" fails there,
        // as does the port "1:2" of "a:1:2". 65535 passes and 65536 does not.
        if (error != std::errc() || end != port.data() + port.size() || value > 65535)
            return fail("invalid port number");
    }
    return done();
}

std::string withQuery(const std::string& url, const FormFields& fields) {
    const std::size_t hash = url.find('#');
    std::string base = url.substr(0, hash);
    const std::string fragment = hash == std::string::npos ? std::string() : url.substr(hash);
    if (base.find('?') == std::string::npos) {
        base += '?';
    } else if (base.back() != '?' && base.back() != '&') {
        base += '&';
    }
    return base + formEncode(fields) + fragment;
}

Result<std::map<std::string, std::string>> targetQuery(std::string_view target) {
    // A leading "//" would introduce a host, not a path.
    if (!target.starts_with('/') || target.starts_with("//"))
        return fail("request target is not a path");
    for (const unsigned char c : target) {
        if (c < 0x20 || c == 0x7F) return fail("invalid character in request target");
    }
    std::map<std::string, std::string> params;
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos) return params;
    std::string_view query = target.substr(question + 1);
    query = query.substr(0, query.find('#'));
    // Each pass takes one pair off the front, and the last one leaves the query empty. Empty
    // pairs, as in "a=1&&b=2", are skipped.
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        // Splitting comes before decoding, so an encoded "%3D" or "%26" stays inside its value.
        // Only the first "=" separates: "a=b=c" gives "b=c" for "a".
        const std::size_t eq = pair.find('=');
        const std::string name = decodeComponent(pair.substr(0, eq));
        params[name] =
            eq == std::string_view::npos ? std::string() : decodeComponent(pair.substr(eq + 1));
    }
    return params;
}

}  // namespace orbeka::auth
