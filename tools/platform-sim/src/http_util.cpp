/*
 * Helpers for reading requests and writing responses: JSON, URL-encoded forms, bearer tokens, HTML
 * escaping and strict integers. Malformed input is reported through return values (a null JSON
 * value, an empty optional or an empty string) rather than by throwing. JSON responses, errors
 * included, go through one serialiser, and form parsing relies on the URL decoder for names and
 * values alike.
 */
#include "http_util.h"

#include <charconv>

namespace sim {

const json& field(const json& object, const std::string& key) {
    // Shared null that outlives the call, so a reference can be returned for a missing key. A
    // found member is a reference into `object` and lives only as long as it does.
    static const json null;
    if (!object.is_object()) return null;
    auto it = object.find(key);
    return it == object.end() ? null : *it;
}

std::string dumpJson(const json& value) {
    // Compact output with non-ASCII text left as it is; invalid UTF-8 bytes become the replacement
    // character instead of raising an exception.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void sendJson(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(dumpJson(body), "application/json; charset=utf-8");
}

void sendError(httplib::Response& res, int status, const std::string& code,
               const std::string& description) {
    sendJson(res, status, json{{"error", code}, {"error_description", description}});
}

void sendHtml(httplib::Response& res, int status, const std::string& html) {
    res.status = status;
    res.set_content(html, "text/html; charset=utf-8");
}

std::optional<json> parseJsonBody(const httplib::Request& req) {
    // With exceptions off, a syntax error yields a discarded value. A body of just null is valid
    // JSON and comes back as a present null.
    json parsed = json::parse(req.body, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

std::string urlDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+' && plusIsSpace) {
            // Form encoding writes a space as "+"; callers decoding text where "+" is literal pass
            // plusIsSpace = false.
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
                   hex(text[i + 2]) >= 0) {
            // An incomplete or non-hex escape never gets here and is copied literally: "%4" and
            // "%zz" stay unchanged, while "%41" becomes "A".
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::map<std::string, std::string> parseForm(std::string_view body) {
    std::map<std::string, std::string> out;
    size_t start = 0;
    // <= lets a body ending in "&" take one last, empty round. The loop ends because start becomes
    // size + 1 after the final pair.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        std::string_view pair = body.substr(start, end - start);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            // Split before decoding, so an encoded "%3D" or "%26" stays part of the name or value.
            // Without "=", eq is npos and the whole pair is the name, with an empty value.
            std::string name = urlDecode(pair.substr(0, eq));
            std::string value = eq == std::string_view::npos ? "" : urlDecode(pair.substr(eq + 1));
            out[name] = value;
        }
        start = end + 1;
    }
    return out;
}

std::string urlEncode(std::string_view text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that c >> 4 is a valid index into digits for bytes above 127.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string bearerToken(const httplib::Request& req) {
    const std::string header = req.get_header_value("Authorization");
    static const std::string prefix = "Bearer ";
    // The scheme is matched case-sensitively, and a header with nothing after "Bearer " counts as
    // no token.
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) return {};
    return header.substr(prefix.size());
}

std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the "&" of an entity just written is not escaped again.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::optional<long long> parseInteger(std::string_view text) {
    // At most 18 characters always fit a long long, whose maximum has 19 digits.
    if (text.empty() || text.size() > 18) return std::nullopt;
    long long value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "12a" parses as 12 but leaves ptr
    // short of the end and is refused. It takes a leading minus, but no plus or leading space.
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace sim
