/*
 * Cuts the scheme and the authority out of URL text by plain scans; webAuthority does not check
 * the scheme, so a caller settles that with urlScheme first.
 */
#include "io/url.h"

#include <cctype>

namespace orbeka::io {
namespace {

bool isSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::optional<std::string> urlScheme(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(url[0])))
        return std::nullopt;
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeChar(url[i])) return std::nullopt;
        scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(url[i]))));
    }
    return scheme;
}

std::string_view webAuthority(std::string_view url) {
    // Without a colon, find gives npos and npos + 1 wraps to 0, so the whole text is taken as the
    // rest.
    std::string_view rest = url.substr(url.find(':') + 1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
    // The last "@" ends the user information: "u@v@h:80" leaves "h:80", with the port still on it.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    return authority;
}

}  // namespace orbeka::io
