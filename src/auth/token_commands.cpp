/*
 * Answers the session commands from the stored session, contacting the platform to refresh the
 * profile or to exchange a token. Commands that take an API URL check it before loading the
 * session, so a refused URL never receives the access token. Having no session is an empty success
 * for restore and accessToken but a failure for embedToken, which has nothing to exchange. Both
 * platform requests carry the shutdown token, so that stopping the application can cancel them.
 */
#include "auth/token_commands.h"
#include "core/platform_endpoints.h"

#include "auth/platform_origins.h"
#include "auth/profile.h"
#include "auth/session_record.h"

namespace orbeka::auth {

Outcome restore(AuthServices& services, const std::string& apiUrl) {
    const auto api = checkedApiUrl(apiUrl, services.platform);
    if (!api.ok()) return Outcome::fail(api.error());
    auto loaded = loadSession(services.store);
    if (!loaded.ok()) return Outcome::fail(loaded.error());
    if (!loaded.value()) return Outcome::ok();
    StoredSession session = std::move(*loaded.value());

    auto profile = fetchProfile(services.http, api.value(), session.accessToken,
                                services.shutdown.get_token());
    if (profile.ok()) {
        // Only the profile is replaced; the rest of the session is written back as it was loaded.
        session.user = profile.value();
        saveSession(services.store, session);  // the fresh profile is served even if not kept
        return Outcome::ok(Json(profile.value()));
    }
    // Only this error ends the session; any other falls through to the stored profile. A failed
    // deletion is reported because the refused session would still be there at the next restore.
    if (profile.error() == kUnauthorized) {
        if (auto deleted = deleteSession(services.store); !deleted.ok())
            return Outcome::fail(deleted.error());
        return Outcome::ok();
    }
    // Offline or the platform failing: the user keeps working with what was stored.
    return Outcome::ok(Json(session.user));
}

Outcome accessToken(AuthServices& services) {
    auto loaded = loadSession(services.store);
    if (!loaded.ok()) return Outcome::fail(loaded.error());
    if (!loaded.value()) return Outcome::ok();
    return Outcome::ok(loaded.value()->accessToken);
}

Outcome embedToken(AuthServices& services, const std::string& apiUrl) {
    const auto api = checkedApiUrl(apiUrl, services.platform);
    if (!api.ok()) return Outcome::fail(api.error());
    auto loaded = loadSession(services.store);
    if (!loaded.ok()) return Outcome::fail(loaded.error());
    if (!loaded.value()) return Outcome::fail("Session introuvable — reconnectez-vous.");

    io::HttpRequest request;
    request.method = "POST";
    request.url = api.value() + platform::kEmbedTokenPath;
    request.headers = {{"Authorization", "Bearer " + loaded.value()->accessToken},
                       {"Accept", "application/json"}};
    request.cancel = services.shutdown.get_token();
    auto response = services.http.send(request);
    if (!response.ok())
        return Outcome::fail("Échange du token embarqué impossible: " + response.error());
    const int status = response.value().status;
    // Returned as the bare constant so that callers can recognise it. The session is not deleted
    // here, unlike in restore().
    if (status == 401) return Outcome::fail(kUnauthorized);
    if (status < 200 || status > 299)
        return Outcome::fail("Échange du token embarqué refusé: HTTP " +
                             io::httpStatusText(status));
    auto body = parseJsonBody(response.value().body);
    if (!body.ok()) return Outcome::fail("Réponse du token embarqué illisible: " + body.error());

    const OrderedJson& json = body.value();
    // Returns null when the body is not an object, the key is absent or its value is not a string.
    // Otherwise the pointer leads into `body`, so the value must be copied out before `body` goes.
    const auto text = [&json](const char* key) -> const OrderedJson* {
        if (!json.is_object()) return nullptr;
        const auto it = json.find(key);
        return it != json.end() && it->is_string() ? &*it : nullptr;
    };
    const OrderedJson* token = text("access_token");
    if (!token) return Outcome::fail("access_token absent de la réponse");
    const OrderedJson* company = text("company_id");
    if (!company) return Outcome::fail("company_id absent de la réponse");
    // Renames the platform's snake_case keys and passes on these two values alone; other fields of
    // the answer are dropped.
    return Outcome::ok(Json{{"accessToken", token->get<std::string>()},
                            {"companyId", company->get<std::string>()}});
}

// Works on the store alone, with no request from here, so it needs neither an API URL nor a
// connection. A failed deletion is reported, as the user may still be signed in.
Outcome logout(AuthServices& services) {
    if (auto deleted = deleteSession(services.store); !deleted.ok())
        return Outcome::fail(deleted.error());
    return Outcome::ok();
}

}  // namespace orbeka::auth
