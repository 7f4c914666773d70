#pragma once

#include "auth/session_record.h"
#include "core/result.h"
#include "io/http_client.h"

#include <stop_token>
#include <string>
#include <string_view>

namespace orbeka::auth {

// The failure of a profile request refused with 401: the token is no longer valid.
inline constexpr const char* kUnauthorized = "unauthorized";

// GET {apiUrl}/oauth/connect/me with the bearer token; the profile is whatever JSON value the
// platform answers. `apiUrl` has no trailing "/".
Result<OrderedJson> fetchProfile(io::HttpClient& http, const std::string& apiUrl,
                                 const std::string& accessToken, std::stop_token cancel = {});

// Parses a response body; the failure is the parser's message.
Result<OrderedJson> parseJsonBody(std::string_view body);

}  // namespace orbeka::auth
