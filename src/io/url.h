#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbeka::io {

// The scheme of an absolute URL in lower case, by the URL standard's rules (a letter, then
// letters, digits, "+", "-" or "."), or nothing for a relative reference.
std::optional<std::string> urlScheme(std::string_view url);

// The authority of an http or https URL as a browser reads it: after "scheme:", any number of
// "/" or "\" (a browser takes "\" for "/" in these schemes), up to the next "/", "\", "?" or "#",
// without the user information before an "@". An origin check must see what the browser will
// open: "http://a\@b/" is host a there, where a parser that ignores "\" finds host b.
std::string_view webAuthority(std::string_view url);

}  // namespace orbeka::io
