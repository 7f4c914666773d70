#include "login.h"
#include "platform_endpoints.h"

#include "callback_page.h"
#include "loopback_server.h"
#include "profile.h"
#include "session_record.h"
#include "url.h"

#include <sodium.h>

#include <limits>
#include <optional>

namespace orbeka::auth {
namespace {

bool sameSecret(const std::string& a, const std::string& b) {
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// What the redirect says, checked in this order; nothing means go on with the code.
std::optional<std::string> refusal(const std::map<std::string, std::string>& query,
                                   const std::string& expectedState) {
    if (const auto error = query.find("error"); error != query.end())
        return "Autorisation refusée: " + error->second;
    const auto state = query.find("state");
    if (state == query.end() || !sameSecret(state->second, expectedState))
        return std::string("Réponse d'authentification invalide (state).");
    if (!query.contains("code")) return std::string("Code d'autorisation manquant.");
    return std::nullopt;
}

std::optional<std::int64_t> expiryTime(const OrderedJson& expiresIn, std::int64_t now) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    if (expiresIn.is_number_unsigned()) {
        const auto seconds = expiresIn.get<std::uint64_t>();
        if (now < 0 || seconds > static_cast<std::uint64_t>(kMax - now)) return std::nullopt;
        return now + static_cast<std::int64_t>(seconds);
    }
    if (expiresIn.is_number_integer()) {
        const auto seconds = expiresIn.get<std::int64_t>();
        if (seconds < 0 || (now > 0 && seconds > kMax - now)) return std::nullopt;
        return now + seconds;
    }
    return std::nullopt;
}

// Exchanges the authorization code; the session it gives has no profile yet.
Result<StoredSession> exchangeCode(AuthServices& services, const LoginParams& params,
                                   const std::string& apiUrl, const std::string& code,
                                   const std::string& verifier) {
    HttpRequest request;
    request.method = "POST";
    request.url = apiUrl + platform::kTokenPath;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                       {"Accept", "application/json"}};
    request.body = formEncode({{"grant_type", "authorization_code"},
                               {"client_id", params.clientId},
                               {"code", code},
                               {"redirect_uri", params.redirectUri},
                               {"code_verifier", verifier}});
    auto response = services.http.send(request);
    if (!response.ok()) return fail("Échange du token impossible: " + response.error());

    auto parsed = parseJsonBody(response.value().body);
    if (!parsed.ok()) return fail("Réponse du token invalide: " + parsed.error());
    const OrderedJson& body = parsed.value();
    const auto field = [&body](const char* key) -> const OrderedJson* {
        if (!body.is_object()) return nullptr;
        const auto it = body.find(key);
        return it == body.end() ? nullptr : &*it;
    };

    const int status = response.value().status;
    if (status < 200 || status > 299) {
        const OrderedJson* reason = field("error_description");
        if (!reason) reason = field("error");
        if (reason && reason->is_string()) return fail(reason->get<std::string>());
        return fail("échange du token refusé");
    }

    const OrderedJson* token = field("access_token");
    if (!token || !token->is_string()) return fail("access_token absent de la réponse");
    StoredSession session;
    session.accessToken = token->get<std::string>();
    if (const auto* type = field("token_type"); type && type->is_string())
        session.tokenType = type->get<std::string>();
    if (const auto* scope = field("scope"); scope && scope->is_string())
        session.scope = scope->get<std::string>();
    if (const auto* expiresIn = field("expires_in"))
        session.expiresAt = expiryTime(*expiresIn, services.clock.unixSeconds());
    return session;
}

}  // namespace

LoginParams LoginParams::fromJson(const Json& params) {
    return LoginParams{
        params.at("appUrl").get<std::string>(), params.at("apiUrl").get<std::string>(),
        params.at("clientId").get<std::string>(), params.at("redirectUri").get<std::string>(),
        params.at("scope").get<std::string>()};
}

Result<std::string> authorizationUrl(const LoginParams& params, const PkceValues& pkce) {
    const std::string base = withoutTrailingSlashes(params.appUrl) + platform::kAuthorizePath;
    if (auto checked = checkAbsoluteUrl(base); !checked.ok())
        return fail("Invalid app URL: " + checked.error());
    return withQuery(base, {{"client_id", params.clientId},
                            {"redirect_uri", params.redirectUri},
                            {"response_type", "code"},
                            {"scope", params.scope},
                            {"state", pkce.state},
                            {"code_challenge", pkce.challenge},
                            {"code_challenge_method", "S256"}});
}

Outcome login(const LoginParams& params, AuthServices& services) {
    const std::string apiUrl = withoutTrailingSlashes(params.apiUrl);
    const PkceValues pkce = newPkceValues();
    const auto url = authorizationUrl(params, pkce);
    if (!url.ok()) return Outcome::fail(url.error());

    const LoopbackSettings& loopback = services.loopback;
    auto opened = LoopbackServer::open(loopback.host, loopback.port, loopback.backlog);
    if (!opened.ok())
        return Outcome::fail("Impossible d'ouvrir le port " + std::to_string(loopback.port) + ": " +
                             opened.error());
    std::unique_ptr<LoopbackServer> server = std::move(opened).value();

    if (auto launched = services.browser.open(url.value()); !launched.ok())
        return Outcome::fail("Ouverture du navigateur impossible: " + launched.error());

    // The user gets the whole wait once the browser is up, however long launching took.
    const auto deadline = services.clock.steadyNow() + loopback.callbackWait;
    auto waited = server->waitForCallback(services.clock, deadline);
    if (!waited.ok()) return Outcome::fail("Erreur du serveur local: " + waited.error());
    if (!waited.value()) return Outcome::fail("La connexion a expiré. Réessayez.");
    CallbackRequest callback = std::move(*waited.value());

    const auto query = targetQuery(callback.target());
    if (!query.ok()) return Outcome::fail("Callback illisible: " + query.error());
    const auto refused = refusal(query.value(), pkce.state);
    callback.answer(200, "text/html; charset=utf-8", callbackPage(!refused));
    server.reset();
    if (refused) return Outcome::fail(*refused);

    auto exchanged =
        exchangeCode(services, params, apiUrl, query.value().at("code"), pkce.verifier);
    if (!exchanged.ok()) return Outcome::fail(exchanged.error());
    StoredSession session = std::move(exchanged).value();

    // Without a profile the user is still signed in; the next restore fetches it again.
    auto profile = fetchProfile(services.http, apiUrl, session.accessToken);
    session.user = profile.ok() ? profile.value() : OrderedJson();

    if (auto saved = saveSession(services.store, session); !saved.ok())
        return Outcome::fail(saved.error());
    return Outcome::ok(Json(session.user));
}

}  // namespace orbeka::auth
