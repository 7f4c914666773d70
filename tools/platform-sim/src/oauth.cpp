/*
 * Runs an authorization-code login with PKCE over HTTP and keeps its codes and tokens in memory. A
 * valid request is either answered with a code at once or parked in pending_ under a random id
 * until the posted decision picks it up. The code travels back through a redirect, and the token
 * endpoint trades it for an access token that check() later accepts. The handlers share pending_,
 * codes_ and tokens_ under mutex_, and read the world through its own guard. issueCode and
 * issueToken lock mutex_ themselves, so callers must have released it.
 */
#include "oauth.h"

#include "crypto.h"
#include "http_util.h"
#include "seed.h"

namespace sim {

namespace {

// Starts with '?' unless the URI already has a query, then joins with '&': "/cb" with code=abc and
// state=x gives "/cb?code=abc&state=x", while "/cb?a=1" continues with "&code=abc". Only the
// values are encoded, so keys must be plain names.
std::string withQuery(const std::string& uri,
                      const std::vector<std::pair<std::string, std::string>>& params) {
    std::string out = uri;
    char sep = uri.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [k, v] : params) {
        out += sep;
        out += k + "=" + urlEncode(v);
        sep = '&';
    }
    return out;
}

// Browsers follow a 302 with a GET, also after the posted decision form, so the client receives
// its answer in the query string.
void redirect(httplib::Response& res, const std::string& location) {
    res.status = 302;
    res.set_header("Location", location);
    res.set_content("Redirection…", "text/plain; charset=utf-8");
}

// The title is escaped here but the body goes in as it stands, so a caller must escape the data it
// puts into the body.
std::string page(const std::string& title, const std::string& body) {
    return "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>" +
           htmlEscape(title) +
           "</title><style>body{font-family:system-ui,sans-serif;background:#fffcfa;color:#475569;"
           "display:flex;justify-content:center;padding:48px}main{background:#fff;border-radius:"
           "12px;"
           "box-shadow:0 4px 24px #0001;padding:32px;max-width:440px;width:100%}h1{color:#0f172a;"
           "font-size:22px}label{display:block;padding:10px;border:1px solid "
           "#e2e8f0;border-radius:8px;"
           "margin:8px 0}button{padding:10px 18px;border-radius:8px;border:0;font-size:15px;"
           "margin-right:8px}.allow{background:#fd982e;color:#fff}.deny{background:#e2e8f0}"
           "</style></head><body><main><p><strong>Orbeka</strong></p>" +
           body + "</main></body></html>";
}

// A SHA-256 digest has 32 bytes, and 256 bits at 6 bits a character make 43 base64url characters
// without padding. This tests the shape only; token() tests the match with the verifier.
bool isChallenge(const std::string& c) {
    if (c.size() != 43) return false;
    for (char ch : c) {
        bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                  (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

// The world and the clock are held by reference and must outlive the service. clients_ is filled
// only here, which is why the handlers can read it without taking mutex_.
OAuthService::OAuthService(WorldGuard& world, const Clock& clock, bool autoApprove,
                           const std::vector<std::string>& extraClientIds)
    : world_(world), clock_(clock), autoApprove_(autoApprove) {
    clients_.insert(kDemoClientId);
    for (const auto& id : extraClientIds) clients_.insert(id);
}

std::vector<std::string> OAuthService::clientIds() const {
    return {clients_.begin(), clients_.end()};
}

// The handlers capture this, so the service must stay alive for as long as the server can run
// them.
void OAuthService::registerRoutes(httplib::Server& server) {
    server.Get("/oauth/connect", [this](const auto& req, auto& res) { authorize(req, res); });
    server.Post("/oauth/connect/decision",
                [this](const auto& req, auto& res) { decide(req, res); });
    server.Post("/oauth/connect/token", [this](const auto& req, auto& res) { token(req, res); });
    server.Get("/oauth/connect/me", [this](const auto& req, auto& res) { me(req, res); });
    server.Post("/oauth/connect/embed-token",
                [this](const auto& req, auto& res) { embedToken(req, res); });
}

// Until the client and the redirect URI are accepted, errors are shown as a page. After that they
// go to the client as a redirect through fail(), so the order of these checks must stay.
void OAuthService::authorize(const httplib::Request& req, httplib::Response& res) {
    Pending p;
    p.clientId = req.get_param_value("client_id");
    p.redirectUri = req.get_param_value("redirect_uri");
    p.state = req.get_param_value("state");
    p.challenge = req.get_param_value("code_challenge");
    p.scope = req.get_param_value("scope");
    // An unknown client or redirect URI never gets a redirect: that would hand codes to anyone.
    if (!clients_.count(p.clientId)) {
        sendHtml(res, 400,
                 page("Application inconnue",
                      "<h1>Application inconnue</h1><p>Cette application n'est pas "
                      "enregistrée auprès d'Orbeka.</p>"));
        return;
    }
    // The comparison is exact: another port, another path or a trailing slash is refused.
    if (p.redirectUri != kLoopbackRedirectUri) {
        sendHtml(res, 400,
                 page("Adresse de retour refusée",
                      "<h1>Adresse de retour refusée</h1><p>L'adresse de retour "
                      "demandée n'est pas autorisée pour cette application.</p>"));
        return;
    }
    // The state is echoed when the client sent one, so that it can match the error to its own
    // request.
    auto fail = [&](const std::string& error, const std::string& description) {
        std::vector<std::pair<std::string, std::string>> q = {{"error", error},
                                                              {"error_description", description}};
        if (!p.state.empty()) q.emplace_back("state", p.state);
        redirect(res, withQuery(p.redirectUri, q));
    };
    if (req.get_param_value("response_type") != "code") {
        fail("unsupported_response_type", "Only the authorization code flow is supported.");
        return;
    }
    // A missing method or "plain" is refused like a malformed challenge, so a code that comes out
    // of this handler has a challenge for token() to verify.
    if (req.get_param_value("code_challenge_method") != "S256" || !isChallenge(p.challenge)) {
        fail("invalid_request", "A S256 code_challenge is required.");
        return;
    }
    // Without the page there is no choice of user: the code is issued for the default login, and
    // nothing is put in pending_.
    if (autoApprove_) {
        std::string userId = world_.with([](World& w) { return w.defaultLoginUserId; });
        redirect(res,
                 withQuery(p.redirectUri, {{"code", issueCode(p, userId)}, {"state", p.state}}));
        return;
    }
    // The form carries only this id. The client, redirect URI, challenge and scope stay on the
    // server, so the posted form cannot change them.
    const std::string requestId = randomToken(18);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Ten minutes in milliseconds, 600,000, counted from the moment the page is built. The
        // lock ends with this block, before world_ is entered, so the two guards are not nested.
        p.expiresAt = clock_.nowMs() + 10 * 60 * 1000;
        pending_[requestId] = p;
    }
    std::string choices = world_.with([](World& w) {
        std::string html;
        for (const LoginUser& u : w.logins) {
            auto user = w.get(u.companyId, "users", u.userId);
            auto company = w.get(u.companyId, "companies", u.companyId);
            // A login whose user or company row is gone is left out of the choices instead of
            // failing the page.
            if (!user || !company) continue;
            html += "<label><input type=\"radio\" name=\"user_id\" value=\"" +
                    htmlEscape(u.userId) + "\"" +
                    (u.userId == w.defaultLoginUserId ? " checked" : "") + "> " +
                    htmlEscape(user->value("name", "")) + " — " +
                    htmlEscape(company->value("name", "")) + "<br><small>" +
                    htmlEscape(user->value("email", "")) + "</small></label>";
        }
        return html;
    });
    sendHtml(res, 200,
             page("Autoriser l'accès | Orbeka",
                  "<h1>Autoriser Orbeka Desktop ?</h1><p>L'application « Orbeka Desktop » "
                  "demande l'accès à votre compte et aux données de votre entreprise.</p>"
                  "<form method=\"post\" action=\"/oauth/connect/decision\"><input "
                  "type=\"hidden\" name=\"request\" value=\"" +
                      requestId + "\"><p>Se connecter en tant que :</p>" + choices +
                      "<p><button class=\"allow\" name=\"decision\" value=\"allow\">Autoriser"
                      "</button><button class=\"deny\" name=\"decision\" value=\"deny\">Refuser"
                      "</button></p></form>"));
}

// Looks up and removes the parked request under one lock, so a form sent twice gets the "expired"
// page the second time.
void OAuthService::decide(const httplib::Request& req, httplib::Response& res) {
    auto form = parseForm(req.body);
    Pending p;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = pending_.find(form["request"]);
        // An unknown id and an expired one get the same answer; the expired entry is also dropped
        // here.
        if (it == pending_.end() || it->second.expiresAt < clock_.nowMs()) {
            if (it != pending_.end()) pending_.erase(it);
            sendHtml(res, 400,
                     page("Demande expirée",
                          "<h1>Demande expirée</h1><p>Relancez la connexion depuis "
                          "l'application.</p>"));
            return;
        }
        p = it->second;
        pending_.erase(it);
    }
    // Anything but "allow", a missing field included, counts as a refusal.
    if (form["decision"] != "allow") {
        std::vector<std::pair<std::string, std::string>> q = {{"error", "access_denied"}};
        if (!p.state.empty()) q.emplace_back("state", p.state);
        redirect(res, withQuery(p.redirectUri, q));
        return;
    }
    // The posted user must be one of the logins offered by the world. An unknown or missing id
    // falls back to the default login.
    std::string userId = world_.with([&](World& w) {
        for (const LoginUser& u : w.logins)
            if (u.userId == form["user_id"]) return u.userId;
        return w.defaultLoginUserId;
    });
    redirect(res, withQuery(p.redirectUri, {{"code", issueCode(p, userId)}, {"state", p.state}}));
}

// Binds the code to the client, redirect URI and challenge that token() compares later. The
// company comes from the login entry and is empty when the user has none. The world is read before
// mutex_ is taken.
std::string OAuthService::issueCode(const Pending& p, const std::string& userId) {
    std::string companyId = world_.with([&](World& w) {
        for (const LoginUser& u : w.logins)
            if (u.userId == userId) return u.companyId;
        return std::string();
    });
    std::string code = randomToken(24);
    std::lock_guard<std::mutex> lock(mutex_);
    codes_[code] = Code{p.clientId,
                        p.redirectUri,
                        p.challenge,
                        p.scope,
                        userId,
                        companyId,
                        clock_.nowMs() + kCodeLifetimeMs};
    return code;
}

// Lifetimes come in seconds and the clock runs in milliseconds: 12 hours is 43,200 s, stored as
// 43,200,000 ms. The 64-bit type matters, since 30 days is 2,592,000,000 ms, more than a signed
// 32-bit integer holds.
std::string OAuthService::issueToken(TokenKind kind, const std::string& userId,
                                     const std::string& companyId, int64_t lifetimeSec) {
    std::string token = randomToken(32);
    std::lock_guard<std::mutex> lock(mutex_);
    tokens_[token] = TokenInfo{kind, userId, companyId, clock_.nowMs() + lifetimeSec * 1000};
    return token;
}

// Checks that need no code come first, so a malformed request or an unknown client does not use up
// the code.
void OAuthService::token(const httplib::Request& req, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    // Only the start of the header is compared, so a value with "; charset=utf-8" after it passes.
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0) {
        sendError(res, 400, "invalid_request", "The body must be form-encoded.");
        return;
    }
    auto form = parseForm(req.body);
    // Absent and empty parameters are treated alike, and the first one missing in this order is
    // named in the error.
    for (const char* key : {"grant_type", "client_id", "code", "redirect_uri", "code_verifier"}) {
        if (form[key].empty()) {
            sendError(res, 400, "invalid_request", std::string("Missing parameter: ") + key + ".");
            return;
        }
    }
    if (form["grant_type"] != "authorization_code") {
        sendError(res, 400, "unsupported_grant_type", "Only authorization_code is supported.");
        return;
    }
    if (!clients_.count(form["client_id"])) {
        sendError(res, 400, "invalid_client", "Unknown client.");
        return;
    }
    Code code;
    {
        // A code is consumed by the first attempt, whatever its outcome: no guessing a verifier.
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = codes_.find(form["code"]);
        if (it == codes_.end()) {
            sendError(res, 400, "invalid_grant",
                      "The authorization code is invalid or was already used.");
            return;
        }
        // Copied before the erase, so the checks below can run without the lock and issueToken can
        // take it.
        code = it->second;
        codes_.erase(it);
    }
    // The first mismatch found is the one reported. Last comes the proof of possession: the
    // verifier is hashed again and must give the challenge stored with the code. A code still
    // works in the exact millisecond of its expiry.
    if (code.expiresAt < clock_.nowMs()) {
        sendError(res, 400, "invalid_grant", "The authorization code has expired.");
    } else if (code.clientId != form["client_id"]) {
        sendError(res, 400, "invalid_grant", "The code was issued to another client.");
    } else if (code.redirectUri != form["redirect_uri"]) {
        sendError(res, 400, "invalid_grant",
                  "The redirect_uri does not match the authorization request.");
    } else if (!isValidVerifier(form["code_verifier"]) ||
               pkceChallenge(form["code_verifier"]) != code.challenge) {
        sendError(res, 400, "invalid_grant",
                  "The code_verifier does not match the code_challenge.");
    } else {
        std::string access =
            issueToken(TokenKind::Access, code.userId, code.companyId, kAccessLifetimeSec);
        // When the authorization request named no scope, the answer lists the default ones.
        // expires_in is in seconds: 30 days is 2,592,000.
        sendJson(res, 200,
                 {{"access_token", access},
                  {"token_type", "Bearer"},
                  {"scope", code.scope.empty() ? "openid profile email company" : code.scope},
                  {"expires_in", kAccessLifetimeSec}});
    }
}

// Returns a copy, so a caller keeps its details even if the token is revoked meanwhile. An expired
// token or one of the other kind looks the same as an unknown one.
std::optional<TokenInfo> OAuthService::check(const std::string& token, TokenKind kind) const {
    if (token.empty()) return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = tokens_.find(token);
    if (it == tokens_.end() || it->second.kind != kind || it->second.expiresAt < clock_.nowMs())
        return std::nullopt;
    return it->second;
}

// The two filters combine: no kind and an empty user id together remove all tokens. The count
// includes tokens that had already expired but were still stored.
int OAuthService::revoke(std::optional<TokenKind> kind, const std::string& userId) {
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    for (auto it = tokens_.begin(); it != tokens_.end();) {
        bool match =
            (!kind || it->second.kind == *kind) && (userId.empty() || it->second.userId == userId);
        if (match) {
            // erase() gives the next entry; stepping from the erased one would use an invalid
            // iterator.
            it = tokens_.erase(it);
            ++count;
        } else {
            ++it;
        }
    }
    return count;
}

// Neither the user nor the company is looked up here. A token for rows that do not exist is
// issued, and me() then answers 401.
std::string OAuthService::grant(TokenKind kind, const std::string& userId,
                                const std::string& companyId) {
    return issueToken(kind, userId, companyId,
                      kind == TokenKind::Access ? kAccessLifetimeSec : kEmbedLifetimeSec);
}

// Tokens already issued stay valid. A login under way must start again: its form gets the
// "expired" page and its code an invalid_grant.
void OAuthService::forgetCodes() {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.clear();
    codes_.clear();
}

void OAuthService::me(const httplib::Request& req, httplib::Response& res) {
    auto info = check(bearerToken(req), TokenKind::Access);
    if (!info) {
        sendError(res, 401, "unauthorized", "The access token is missing, expired or revoked.");
        return;
    }
    // The rows are read at request time, so a change of name or role shows on the next call. The
    // profile is built as a separate value and sent after the guard is left.
    auto profile = world_.with([&](World& w) -> std::optional<json> {
        auto user = w.get(info->companyId, "users", info->userId);
        auto company = w.get(info->companyId, "companies", info->companyId);
        if (!user || !company) return std::nullopt;
        return json{{"id", info->userId},
                    {"sub", info->userId},
                    {"name", user->value("name", "")},
                    {"first_name", (*user)["first_name"]},
                    {"last_name", (*user)["last_name"]},
                    {"email", (*user)["email"]},
                    {"role", (*user)["role"]},
                    {"company",
                     {{"id", info->companyId},
                      {"name", (*company)["name"]},
                      {"handle", (*company)["handle"]},
                      {"currency_code", (*company)["currency_code"]}}}};
    });
    if (!profile) {
        sendError(res, 401, "unauthorized", "The user of this token no longer exists.");
        return;
    }
    sendJson(res, 200, *profile);
}

// The embed token takes its user and company from the access token. It cannot be used to get
// another one, because check() asks for the Access kind here. It is stored as its own entry, so
// revoking only Access tokens leaves it working.
void OAuthService::embedToken(const httplib::Request& req, httplib::Response& res) {
    auto info = check(bearerToken(req), TokenKind::Access);
    if (!info) {
        sendError(res, 401, "unauthorized", "The access token is missing, expired or revoked.");
        return;
    }
    res.set_header("Cache-Control", "no-store");
    std::string embed =
        issueToken(TokenKind::Embed, info->userId, info->companyId, kEmbedLifetimeSec);
    sendJson(res, 200,
             {{"access_token", embed},
              {"token_type", "Bearer"},
              {"expires_in", kEmbedLifetimeSec},
              {"company_id", info->companyId}});
}

}  // namespace sim

namespace sim {

// An absent header reads as an empty string and falls back to the token's company. A token covers
// one company, so any other name gives nothing, and the caller has to handle that.
std::optional<std::string> requestCompany(const httplib::Request& req, const TokenInfo& token) {
    const std::string header = req.get_header_value("X-Company");
    if (header.empty() || header == token.companyId) return token.companyId;
    return std::nullopt;
}

}  // namespace sim
