/*
 * Runs the browser sign-in from checked parameters to a saved session. login creates the PKCE
 * values, opens the loopback server, launches the browser, and lets awaitCode wait for the
 * redirect with the matching state. exchangeCode then trades the code and the verifier for a
 * token, the profile is added and the session is stored. Each step runs only if the earlier ones
 * succeeded, except that a failed profile fetch is tolerated. The shutdown token is handed to the
 * wait and to both network steps, so closing the application interrupts them.
 */
#include "auth/login.h"
#include "core/platform_endpoints.h"

#include "auth/callback_decision.h"
#include "auth/callback_page.h"
#include "auth/loopback_server.h"
#include "auth/platform_origins.h"
#include "auth/profile.h"
#include "auth/session_record.h"
#include "auth/url.h"

#include <limits>
#include <optional>

namespace orbeka::auth {
namespace {

// Turns a lifetime in seconds into a calendar time, or nothing when it is negative, not an integer
// or would overflow. With now at 1700000000, a lifetime of 3600 gives 1700003600.
std::optional<std::int64_t> expiryTime(const OrderedJson& expiresIn, std::int64_t now) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // Tested before the signed case because is_number_integer is also true for unsigned values,
    // and one above the signed maximum must be compared before it is converted.
    if (expiresIn.is_number_unsigned()) {
        const auto seconds = expiresIn.get<std::uint64_t>();
        if (now < 0 || seconds > static_cast<std::uint64_t>(kMax - now)) return std::nullopt;
        return now + static_cast<std::int64_t>(seconds);
    }
    if (expiresIn.is_number_integer()) {
        const auto seconds = expiresIn.get<std::int64_t>();
        // The subtraction is done only for a positive now; for zero or less, adding a non-negative
        // lifetime cannot overflow.
        if (seconds < 0 || (now > 0 && seconds > kMax - now)) return std::nullopt;
        return now + seconds;
    }
    return std::nullopt;
}

// Exchanges the authorization code; the session it gives has no profile yet.
Result<StoredSession> exchangeCode(AuthServices& services, const LoginParams& params,
                                   const std::string& apiUrl, const std::string& code,
                                   const std::string& verifier) {
    io::HttpRequest request;
    request.method = "POST";
    request.url = apiUrl + platform::kTokenPath;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                       {"Accept", "application/json"}};
    // The redirect address must be the one sent in the authorization URL, and the verifier the one
    // whose challenge went there, or the platform refuses the code.
    request.body = formEncode({{"grant_type", "authorization_code"},
                               {"client_id", params.clientId},
                               {"code", code},
                               {"redirect_uri", params.redirectUri},
                               {"code_verifier", verifier}});
    request.cancel = services.shutdown.get_token();
    auto response = services.http.send(request);
    if (!response.ok()) return fail("Échange du token impossible: " + response.error());

    // Parsed before the status is looked at, because a refusal carries its reason in the body. An
    // error answer that is not JSON is therefore reported as an invalid response.
    auto parsed = parseJsonBody(response.value().body);
    if (!parsed.ok()) return fail("Réponse du token invalide: " + parsed.error());
    const OrderedJson& body = parsed.value();
    // Gives null for an absent key and for a body that is not an object. The pointer refers into
    // the parsed body, so it is valid only while that lives.
    const auto field = [&body](const char* key) -> const OrderedJson* {
        if (!body.is_object()) return nullptr;
        const auto it = body.find(key);
        return it == body.end() ? nullptr : &*it;
    };

    const int status = response.value().status;
    if (status < 200 || status > 299) {
        const OrderedJson* reason = field("error_description");
        // The readable description wins over the short error code; if the chosen one is not a
        // string, the generic message is used.
        if (!reason) reason = field("error");
        if (reason && reason->is_string()) return fail(reason->get<std::string>());
        return fail("échange du token refusé");
    }

    const OrderedJson* token = field("access_token");
    // The one required field; the others keep the session's defaults when they are absent or
    // unusable.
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
    // at() and get() throw when a member is missing or not a string, so the failure reaches the
    // caller as an exception, not as a Result.
    return LoginParams{
        params.at("appUrl").get<std::string>(), params.at("apiUrl").get<std::string>(),
        params.at("clientId").get<std::string>(), params.at("redirectUri").get<std::string>(),
        params.at("scope").get<std::string>()};
}

Result<std::string> authorizationUrl(const LoginParams& params, const PkceValues& pkce) {
    // The base is checked before the query is added, so an error concerns the address itself.
    const std::string base = withoutTrailingSlashes(params.appUrl) + platform::kAuthorizePath;
    if (auto checked = checkAbsoluteUrl(base); !checked.ok())
        return fail("Invalid app URL: " + checked.error());
    // The state comes back in the redirect, where awaitCode compares it. Only the challenge leaves
    // here; the verifier waits for exchangeCode.
    return withQuery(base, {{"client_id", params.clientId},
                            {"redirect_uri", params.redirectUri},
                            {"response_type", "code"},
                            {"scope", params.scope},
                            {"state", pkce.state},
                            {"code_challenge", pkce.challenge},
                            {"code_challenge_method", "S256"}});
}

namespace {

constexpr const char* kCancelled = "Connexion annulée.";

// Answers the requests that reach the loopback server until one carries this sign-in's state,
// and shows the browser the outcome.
Result<std::string> awaitCode(LoopbackServer& server, AuthServices& services,
                              const std::string& state) {
    const std::stop_token cancel = services.shutdown.get_token();
    // The user gets the whole wait once the browser is up, however long launching took.
    const auto deadline = services.clock.steadyNow() + services.loopback.callbackWait;
    // The deadline is fixed before the loop, so stray requests answered with 404 or 400 do not
    // prolong the wait.
    for (;;) {
        auto waited = server.waitForRequest(services.clock, deadline, cancel);
        if (!waited.ok()) return fail("Erreur du serveur local: " + waited.error());
        // An empty result means either cancellation or an expired deadline; the token tells which.
        if (!waited.value()) {
            if (cancel.stop_requested()) return fail(kCancelled);
            return fail("La connexion a expiré. Réessayez.");
        }
        LoopbackRequest request = std::move(*waited.value());
        const CallbackDecision decision = decideCallback(request.target(), state);
        switch (decision.kind) {
            case CallbackDecision::Kind::OtherPath:
                request.answer(404, "text/plain; charset=UTF-8", "Not found");
                continue;
            case CallbackDecision::Kind::Forged:
                request.answer(400, "text/plain; charset=UTF-8", "Bad request");
                continue;
            case CallbackDecision::Kind::Refused:
                // The browser gets its page before the function returns, because login destroys
                // the server right afterwards.
                request.answer(200, "text/html; charset=utf-8", callbackPage(false));
                return fail(decision.detail);
            case CallbackDecision::Kind::Accepted:
                request.answer(200, "text/html; charset=utf-8", callbackPage(true));
                return decision.detail;
        }
    }
}

}  // namespace

// Blocks until the sign-in ends, so it belongs on a worker thread. The stored session is not
// written before the last step; an earlier failure leaves it as it was.
Outcome login(const LoginParams& params, AuthServices& services) {
    const LoopbackSettings& loopback = services.loopback;
    if (auto checked = checkLoginParams(params, services.platform, loopback.port); !checked.ok())
        return Outcome::fail(checked.error());
    const std::string apiUrl = withoutTrailingSlashes(params.apiUrl);
    const PkceValues pkce = newPkceValues();
    const auto url = authorizationUrl(params, pkce);
    if (!url.ok()) return Outcome::fail(url.error());

    // Listening starts before the browser opens, since a user already signed in to the platform
    // may be redirected at once.
    auto opened = LoopbackServer::open(loopback.hosts, loopback.port, loopback.backlog);
    if (!opened.ok())
        return Outcome::fail("Impossible d'ouvrir le port " + std::to_string(loopback.port) + ": " +
                             opened.error());
    std::unique_ptr<LoopbackServer> server = std::move(opened).value();

    if (auto launched = services.browser.open(url.value()); !launched.ok())
        return Outcome::fail("Ouverture du navigateur impossible: " + launched.error());

    auto code = awaitCode(*server, services, pkce.state);
    // Stops the server thread and frees the port before the network calls, and on the failure path
    // too.
    server.reset();
    if (!code.ok()) return Outcome::fail(code.error());

    auto exchanged = exchangeCode(services, params, apiUrl, code.value(), pkce.verifier);
    if (!exchanged.ok()) return Outcome::fail(exchanged.error());
    StoredSession session = std::move(exchanged).value();

    // Without a profile the user is still signed in; the next restore fetches it again.
    auto profile =
        fetchProfile(services.http, apiUrl, session.accessToken, services.shutdown.get_token());
    session.user = profile.ok() ? profile.value() : OrderedJson();

    // An application that is closing keeps the session it had.
    if (services.shutdown.stop_requested()) return Outcome::fail(kCancelled);
    if (auto saved = saveSession(services.store, session); !saved.ok())
        return Outcome::fail(saved.error());
    // This is null when the profile could not be fetched, although the sign-in succeeded.
    return Outcome::ok(Json(session.user));
}

}  // namespace orbeka::auth
