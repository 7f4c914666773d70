#pragma once

#include "auth/auth_services.h"

#include "core/outcome.h"

#include <string>

namespace orbeka::auth {

// Brings the signed-in user back and checks the token with the platform: the fresh profile,
// the stored one when the platform cannot be reached, null when nobody is signed in or the
// platform refused the token (the session is then deleted).
Outcome restore(AuthServices& services, const std::string& apiUrl);
// The stored access token or null; neither its expiry nor the platform is consulted.
Outcome accessToken(AuthServices& services);
// A short-lived token for the embedded back office: {accessToken, companyId}.
Outcome embedToken(AuthServices& services, const std::string& apiUrl);
Outcome logout(AuthServices& services);

}  // namespace orbeka::auth
