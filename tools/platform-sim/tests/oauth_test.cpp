/*
 * Runs the authorization code flow with PKCE against the simulator: an authorize request, a code
 * in the redirect, its exchange for an access token, and calls made with that token. A code is
 * tied to the client, redirect and challenge of its authorize request, so the exchange form has to
 * match them. With auto-approval, code() gets a code in a single request; the last test uses the
 * plain fixture and goes through the approval page and its decision form.
 */
#include <regex>

#include "crypto.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

// Its S256 challenge goes into the authorize request and the string itself into the exchange. PKCE
// allows 43 to 128 characters, so a replacement meant to fail on the hash must keep the length.
const std::string kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk-verifier-0123456789";
// Must stay equal to the percent-encoded redirect_uri in authorizeUrl().
const std::string kRedirect = "http://localhost:8462/callback";

// The challenge and state are inserted unescaped. A base64url challenge needs no escaping, but a
// state passed here must be URL-safe too.
std::string authorizeUrl(const std::string& clientId, const std::string& challenge,
                         const std::string& state = "st4te") {
    return "/oauth/connect?client_id=" + clientId +
           "&redirect_uri=http%3A%2F%2Flocalhost%3A8462%2Fcallback&response_type=code"
           "&scope=openid+profile+email+company&state=" +
           state + "&code_challenge=" + challenge + "&code_challenge_method=S256";
}

// Returns the raw value without percent-decoding. An absent parameter and an empty one both give
// an empty string. The leading [?&] keeps a name from matching the end of a longer one.
std::string queryValue(const std::string& url, const std::string& name) {
    std::smatch m;
    if (std::regex_search(url, m, std::regex("[?&]" + name + "=([^&]*)"))) return m[1];
    return {};
}

class AutoApproveTest : public SimTest {
  protected:
    // The second client is registered so that a code can be presented by a known client other than
    // its owner, which is a different error from an unknown client.
    void configure(sim::Options& o) override {
        o.autoApprove = true;
        o.extraClientIds = {"other-client"};
    }
    // Each call makes a new authorize request and so yields a fresh code. It also checks on the
    // way that the redirect goes to the given address and returns the state unchanged.
    std::string code(const std::string& clientId = "orbeka-desktop-demo") {
        auto res = http().Get(authorizeUrl(clientId, sim::pkceChallenge(kVerifier)));
        EXPECT_TRUE(res);
        EXPECT_EQ(res->status, 302);
        std::string location = res->get_header_value("Location");
        EXPECT_EQ(location.rfind(kRedirect + "?", 0), 0u) << location;
        EXPECT_EQ(queryValue(location, "state"), "st4te");
        return queryValue(location, "code");
    }
    httplib::Result exchange(httplib::Params form) {
        return http().Post("/oauth/connect/token", form);
    }
};

TEST_F(AutoApproveTest, TokenExchangeChecksPkceClientAndRedirect) {
    struct Case {
        const char* name;
        std::string key, value;  // one form field changed (empty key: none)
        int status;
        std::string error;
    };
    // Each failing case changes one field of a valid form. The wrong verifier swaps one character
    // and keeps the length, so only the hash check can refuse it. A registered client that does
    // not own the code gives invalid_grant, an unknown one invalid_client.
    const std::vector<Case> cases = {
        {"valid", "", "", 200, ""},
        {"wrong verifier", "code_verifier", std::string(kVerifier).replace(0, 1, "X"), 400,
         "invalid_grant"},
        {"verifier too short", "code_verifier", "short", 400, "invalid_grant"},
        {"other redirect", "redirect_uri", "http://localhost:9999/callback", 400, "invalid_grant"},
        {"other registered client", "client_id", "other-client", 400, "invalid_grant"},
        {"unknown client", "client_id", "nobody", 400, "invalid_client"},
        {"grant type", "grant_type", "password", 400, "unsupported_grant_type"},
        {"missing verifier", "code_verifier", "", 400, "invalid_request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        httplib::Params form = {{"grant_type", "authorization_code"},
                                {"client_id", "orbeka-desktop-demo"},
                                {"code", code()},
                                {"redirect_uri", kRedirect},
                                {"code_verifier", kVerifier}};
        if (!c.key.empty()) {
            // Params can hold several values for one key, so the old value is erased before the
            // changed one is added.
            form.erase(c.key);
            form.emplace(c.key, c.value);
        }
        auto res = exchange(form);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        json b = body(res);
        if (c.status == 200) {
            EXPECT_TRUE(b["access_token"].is_string());
            EXPECT_EQ(b["token_type"], "Bearer");
        } else {
            EXPECT_EQ(b["error"], c.error);
            EXPECT_TRUE(b["error_description"].is_string());
        }
    }
}

TEST_F(AutoApproveTest, CodesAreSingleUseAndExpire) {
    httplib::Params form = {{"grant_type", "authorization_code"},
                            {"client_id", "orbeka-desktop-demo"},
                            {"code", code()},
                            {"redirect_uri", kRedirect},
                            {"code_verifier", kVerifier}};
    EXPECT_EQ(exchange(form)->status, 200);
    EXPECT_EQ(body(exchange(form))["error"], "invalid_grant");

    // A failed attempt burns the code too: no second guess at the verifier.
    form.erase("code");
    form.emplace("code", code());
    form.erase("code_verifier");
    form.emplace("code_verifier", std::string(kVerifier).replace(5, 1, "Z"));
    EXPECT_EQ(exchange(form)->status, 400);
    form.erase("code_verifier");
    form.emplace("code_verifier", kVerifier);
    // Everything in the form is right this time, so the refusal can only come from the earlier
    // attempt.
    EXPECT_EQ(exchange(form)->status, 400);

    form.erase("code");
    form.emplace("code", code());
    // Moves the simulator's clock just past two minutes, so the test need not wait for the code to
    // expire.
    control("/__sim/clock", {{"advance_seconds", 121}});
    auto expired = exchange(form);
    EXPECT_EQ(body(expired)["error"], "invalid_grant");
    // Other failures also give invalid_grant, so the description is what tells expiry apart.
    EXPECT_NE(body(expired)["error_description"].get<std::string>().find("expired"),
              std::string::npos);
}

TEST_F(AutoApproveTest, ProfileAndEmbedTokenFollowTheAccessToken) {
    httplib::Params form = {{"grant_type", "authorization_code"},
                            {"client_id", "orbeka-desktop-demo"},
                            {"code", code()},
                            {"redirect_uri", kRedirect},
                            {"code_verifier", kVerifier}};
    const std::string access = body(exchange(form))["access_token"];

    json me = body(http().Get("/oauth/connect/me", bearer(access)));
    EXPECT_EQ(me["sub"], "usr_1");
    EXPECT_EQ(me["id"], "usr_1");
    // The whole object is compared, so an extra or missing field fails as well.
    EXPECT_EQ(me["company"], json({{"id", "cmp_1"},
                                   {"name", "Maison Ndolo"},
                                   {"handle", "maison-ndolo"},
                                   {"currency_code", "XAF"}}));

    // The body is empty: the company of the embed token follows from the access token.
    auto embed = http().Post("/oauth/connect/embed-token", bearer(access), "", "text/plain");
    ASSERT_EQ(embed->status, 200);
    EXPECT_EQ(body(embed)["company_id"], "cmp_1");
    const std::string embedToken = body(embed)["access_token"];
    // The two kinds of token are not interchangeable: an embed token does not open the profile.
    EXPECT_EQ(http().Get("/oauth/connect/me", bearer(embedToken))->status, 401);
    EXPECT_EQ(http().Get("/oauth/connect/me")->status, 401);

    // Revokes by kind, without naming a token. The access token then fails both for the profile
    // and for getting a new embed token.
    control("/__sim/revoke-tokens", {{"kind", "access"}});
    EXPECT_EQ(http().Get("/oauth/connect/me", bearer(access))->status, 401);
    EXPECT_EQ(http().Post("/oauth/connect/embed-token", bearer(access), "", "text/plain")->status,
              401);
}

TEST_F(AutoApproveTest, LoginAsChangesWhoSignsIn) {
    // Done before code(), because with auto-approval the authorize request itself signs the user
    // in.
    control("/__sim/login-as", {{"user_id", "usr_5"}});
    httplib::Params form = {{"grant_type", "authorization_code"},
                            {"client_id", "orbeka-desktop-demo"},
                            {"code", code()},
                            {"redirect_uri", kRedirect},
                            {"code_verifier", kVerifier}};
    const std::string access = body(exchange(form))["access_token"];
    EXPECT_EQ(body(http().Get("/oauth/connect/me", bearer(access)))["company"]["id"], "cmp_2");
}

TEST_F(SimTest, AuthorizationPageApprovesOrRefuses) {
    const std::string challenge = sim::pkceChallenge(kVerifier);

    // For an unknown client the error stays on the page and nothing is sent to the redirect
    // address.
    auto unknown = http().Get(authorizeUrl("nobody", challenge));
    EXPECT_EQ(unknown->status, 400);
    EXPECT_FALSE(unknown->has_header("Location"));

    // Here the client and redirect are valid, so the error travels back in the redirect. An S256
    // challenge has 43 characters, which "plain" does not.
    auto noChallenge = http().Get(authorizeUrl("orbeka-desktop-demo", "plain"));
    EXPECT_EQ(queryValue(noChallenge->get_header_value("Location"), "error"), "invalid_request");

    // Opens the approval page and reads the request id from its form. Each call starts a new
    // authorization, so the denied and the allowed decision below do not share one.
    auto requestId = [&]() {
        auto page = http().Get(authorizeUrl("orbeka-desktop-demo", challenge, "xyz"));
        EXPECT_EQ(page->status, 200);
        EXPECT_NE(page->body.find("Autoriser"), std::string::npos);
        EXPECT_NE(page->body.find("Refuser"), std::string::npos);
        std::smatch m;
        EXPECT_TRUE(
            std::regex_search(page->body, m, std::regex("name=\"request\" value=\"([^\"]+)\"")));
        return std::string(m[1]);
    };

    auto denied = http().Post("/oauth/connect/decision",
                              httplib::Params{{"request", requestId()}, {"decision", "deny"}});
    EXPECT_EQ(denied->status, 302);
    EXPECT_EQ(queryValue(denied->get_header_value("Location"), "error"), "access_denied");
    EXPECT_EQ(queryValue(denied->get_header_value("Location"), "state"), "xyz");
    // queryValue() gives an empty string for a missing parameter, so this shows that a refusal
    // hands out no code.
    EXPECT_EQ(queryValue(denied->get_header_value("Location"), "code"), "");

    // Kept in a variable because the same id is posted again at the end. The user_id sent with the
    // decision chooses who signs in, here usr_5 of cmp_2.
    const std::string id = requestId();
    auto allowed =
        http().Post("/oauth/connect/decision",
                    httplib::Params{{"request", id}, {"decision", "allow"}, {"user_id", "usr_5"}});
    const std::string code = queryValue(allowed->get_header_value("Location"), "code");
    ASSERT_FALSE(code.empty());
    auto token =
        http().Post("/oauth/connect/token", httplib::Params{{"grant_type", "authorization_code"},
                                                            {"client_id", "orbeka-desktop-demo"},
                                                            {"code", code},
                                                            {"redirect_uri", kRedirect},
                                                            {"code_verifier", kVerifier}});
    const std::string access = body(token)["access_token"];
    EXPECT_EQ(body(http().Get("/oauth/connect/me", bearer(access)))["company"]["id"], "cmp_2");

    // A decision is single-use.
    auto again = http().Post("/oauth/connect/decision",
                             httplib::Params{{"request", id}, {"decision", "allow"}});
    EXPECT_EQ(again->status, 400);
}

}  // namespace
}  // namespace simtest
