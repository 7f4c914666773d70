#pragma once

#include "auth/auth_services.h"
#include "auth/pkce.h"
#include "core/result.h"

#include "core/outcome.h"

#include <string>

namespace orbeka::auth {

// The argument of auth_login, as the UI sends it.
struct LoginParams {
    std::string appUrl;
    std::string apiUrl;
    std::string clientId;
    std::string redirectUri;
    std::string scope;

    static LoginParams fromJson(const Json& params);
};

// "{appUrl}/oauth/connect?client_id=...&code_challenge_method=S256", or the URL parser's
// message. `appUrl` is used without its trailing "/".
Result<std::string> authorizationUrl(const LoginParams& params, const PkceValues& pkce);

// The browser sign-in: authorization in the system browser, the redirect received on the
// loopback server, the code exchanged for a token, the profile fetched and the session saved.
// Answers the profile, or null when the platform would not give it.
Outcome login(const LoginParams& params, AuthServices& services);

}  // namespace orbeka::auth
