#pragma once

#include "core/result.h"

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbeka::auth {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// The base URL without any trailing "/".
std::string withoutTrailingSlashes(std::string url);

// application/x-www-form-urlencoded: letters, digits and "*-._" as they are, a space as "+",
// every other byte as %XX.
std::string formEncode(const FormFields& fields);

// Checks that `url` is an absolute URL (scheme, and a valid host for http and https).
// The failure is the parser's message, in English.
Done checkAbsoluteUrl(std::string_view url);

// `url` with the form-encoded fields added to its query, before any fragment.
std::string withQuery(const std::string& url, const FormFields& fields);

// The query parameters of a request target ("/callback?code=...&state=..."), decoded; for a
// name given twice the last value counts. Fails when the target is not a path.
Result<std::map<std::string, std::string>> targetQuery(std::string_view target);

}  // namespace orbeka::auth
