/*
 * Checks the addresses and client id of a sign-in against the configured platform, stopping at the
 * first mismatch with a refusal that quotes the rejected value.
 */
#include "auth/platform_origins.h"

#include "auth/login.h"
#include "auth/url.h"

namespace orbeka::auth {
namespace {

bool sameBase(const std::string& given, const std::string& configured) {
    // An unset origin matches nothing; without this test an empty `given` would equal an empty
    // setting and pass.
    return !configured.empty() &&
           withoutTrailingSlashes(given) == withoutTrailingSlashes(configured);
}

}  // namespace

Result<std::string> checkedApiUrl(const std::string& given, const PlatformOrigins& platform) {
    if (!sameBase(given, platform.apiUrl)) return fail("Adresse de plateforme refusée: " + given);
    // Built from the configured value, without a trailing "/", which is the form fetchProfile
    // needs before it appends its path.
    return withoutTrailingSlashes(platform.apiUrl);
}

Done checkLoginParams(const LoginParams& params, const PlatformOrigins& platform,
                      std::uint16_t loopbackPort) {
    if (!sameBase(params.appUrl, platform.appUrl))
        return fail("Adresse de plateforme refusée: " + params.appUrl);
    if (auto api = checkedApiUrl(params.apiUrl, platform); !api.ok()) return fail(api.error());
    if (platform.clientId.empty() || params.clientId != platform.clientId)
        return fail("Identifiant client refusé: " + params.clientId);
    // The code must come back to this process's own server, not to a page elsewhere.
    if (params.redirectUri != "http://localhost:" + std::to_string(loopbackPort) + "/callback")
        return fail("Adresse de retour refusée: " + params.redirectUri);
    return done();
}

}  // namespace orbeka::auth
