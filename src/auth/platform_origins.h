#pragma once

#include "auth/auth_services.h"
#include "core/result.h"

#include <string>

namespace orbeka::auth {

struct LoginParams;

// The API base to use, when `given` (as the UI sent it) names the configured one once trailing
// "/" are removed; otherwise a refusal in French.
Result<std::string> checkedApiUrl(const std::string& given, const PlatformOrigins& platform);

// Refuses sign-in parameters that do not name the configured platform, client and loopback
// redirect.
Done checkLoginParams(const LoginParams& params, const PlatformOrigins& platform,
                      std::uint16_t loopbackPort);

}  // namespace orbeka::auth
