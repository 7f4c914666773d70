/*
 * Runs the whole browser sign-in against a fake platform, with a scripted browser, credentials
 * kept in memory and a clock moved by hand. login checks its parameters, opens the loopback port,
 * launches the browser and waits for the callback, then trades the code for a token, asks for the
 * profile and saves the session. The tests change one of these parts beforehand, then look at the
 * outcome, the requests the platform received, the page the browser got and what the store holds.
 * The port and the stop request live in the shared services, so tests that overlap two sign-ins or
 * repeat one after a stop build a second set.
 */
#include "auth/login.h"
#include "auth/pkce.h"
#include "auth/session_record.h"
#include "auth/url.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <future>

namespace orbeka::auth {
namespace {

using namespace std::chrono_literals;
using testing::FakePlatform;
using testing::ManualClock;
using testing::Page;
using testing::ScriptedBrowser;

// Puts the text behind "/?" so that the parser for request targets can decode it. Text it cannot
// read gives an empty map, and at() in the tests then throws and fails the test.
std::map<std::string, std::string> formFields(const std::string& encoded) {
    auto parsed = targetQuery("/?" + encoded);
    return parsed.ok() ? parsed.value() : std::map<std::string, std::string>{};
}

// Keeps the names in the order they were sent, which the sorted map of formFields loses. For
// "a=1&b=2" the first pass keeps "a" and moves start to 4, and the second finds no further '&',
// keeps "b" and stops.
std::vector<std::string> fieldNames(const std::string& encoded) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // start may equal the size after a trailing '&'; substr accepts that position and gives an
    // empty name, so the stray separator shows in the list.
    while (start <= encoded.size()) {
        const std::size_t amp = encoded.find('&', start);
        // On the last pair amp is npos, and the length npos - start still covers all that remains.
        const std::string pair = encoded.substr(start, amp - start);
        names.push_back(pair.substr(0, pair.find('=')));
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return names;
}

class LoginTest : public ::testing::Test {
  protected:
    LoginTest() {
        // The redirect address below must carry this same port, because login refuses a redirect
        // other than its own.
        services.loopback.port = testing::freeLoopbackPort();
        services.platform = {platform.url(), platform.url(),
                             "0b9a6c1e-5b7e-4e55-9d63-2a4f3c1d7e10"};
        // The extra trailing slashes are deliberate: services.platform has none, so these
        // parameters are accepted only if the comparison ignores them.
        params = {platform.url() + "//", platform.url() + "/",
                  "0b9a6c1e-5b7e-4e55-9d63-2a4f3c1d7e10",
                  "http://localhost:" + std::to_string(services.loopback.port) + "/callback",
                  "openid profile email company"};
    }

    // Waits for the browser's script as well as for login, so that callbackPage and the locals a
    // script fills are complete before the test reads them, and no script outlives the variables
    // it captured by reference.
    Outcome signIn() {
        Outcome outcome = login(params, services);
        browser.join();
        return outcome;
    }

    // Reads the session back through loadSession and writes it out again, so the tests compare one
    // fixed form. Empty when nothing is stored or the session cannot be loaded.
    std::string storedText() {
        auto loaded = loadSession(store);
        return loaded.ok() && loaded.value() ? serializeSession(*loaded.value()) : "";
    }

    FakePlatform platform;
    MemoryCredentialStore store;
    ScriptedBrowser browser;
    io::CurlHttpClient http;
    ManualClock clock;
    // Must stay below the four members it is built from, since members are initialised in the
    // order they are declared. Tests go on changing the store, browser and clock after this, and
    // login sees those changes.
    AuthServices services{store, browser, http, clock};
    LoginParams params;
};

TEST_F(LoginTest, SignsInThroughTheBrowserAndStoresTheSession) {
    // Like a real browser, ask for the site icon first: it is refused and the wait goes on.
    Page icon;
    browser.script = [&](const std::string& url) {
        icon = testing::get("http://127.0.0.1:" + std::to_string(services.loopback.port) +
                            "/favicon.ico");
        browser.callbackPage = ScriptedBrowser::follow(url);
    };

    const Outcome outcome = signIn();
    ASSERT_TRUE(outcome.isOk()) << outcome.error();
    EXPECT_EQ(outcome.value(), Json::parse(platform.me.body));

    EXPECT_EQ(icon.status, 404);
    EXPECT_EQ(icon.body, "Not found");
    EXPECT_EQ(icon.contentType, "text/plain; charset=UTF-8");

    // The authorization URL: trailing slashes dropped, parameters in order, form-encoded.
    EXPECT_EQ(platform.requests("/oauth/connect").size(), 1u);
    const std::string prefix = platform.url() + "/oauth/connect?";
    ASSERT_TRUE(browser.launchedUrl.starts_with(prefix)) << browser.launchedUrl;
    const std::string sent = browser.launchedUrl.substr(prefix.size());
    EXPECT_EQ(fieldNames(sent),
              (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope",
                                        "state", "code_challenge", "code_challenge_method"}));
    // The '&' on both sides shows that this is the whole field, with each space sent as '+'.
    EXPECT_NE(sent.find("&scope=openid+profile+email+company&"), std::string::npos);
    // Stops before the port number, which is picked anew for each test.
    EXPECT_NE(sent.find("&redirect_uri=http%3A%2F%2Flocalhost%3A"), std::string::npos);
    const auto query = formFields(sent);
    EXPECT_EQ(query.at("client_id"), params.clientId);
    EXPECT_EQ(query.at("response_type"), "code");
    EXPECT_EQ(query.at("code_challenge_method"), "S256");
    EXPECT_EQ(query.at("state").size(), 32u);

    // The token request proves possession of the verifier behind the challenge.
    const auto token = platform.requests("/oauth/connect/token");
    ASSERT_EQ(token.size(), 1u);
    EXPECT_EQ(token[0].contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(fieldNames(token[0].body),
              (std::vector<std::string>{"grant_type", "client_id", "code", "redirect_uri",
                                        "code_verifier"}));
    const auto form = formFields(token[0].body);
    EXPECT_EQ(form.at("grant_type"), "authorization_code");
    EXPECT_EQ(form.at("code"), "the-code");
    EXPECT_EQ(form.at("redirect_uri"), params.redirectUri);
    EXPECT_EQ(form.at("code_verifier").size(), 64u);
    // Recomputes the challenge from the verifier sent with the code and compares it with the one
    // in the browser's URL, which ties the two requests to the same sign-in.
    EXPECT_EQ(codeChallenge(form.at("code_verifier")), query.at("code_challenge"));

    const auto me = platform.requests("/oauth/connect/me");
    ASSERT_EQ(me.size(), 1u);
    EXPECT_EQ(me[0].authorization, "Bearer tok-123");

    EXPECT_EQ(browser.callbackPage.status, 200);
    EXPECT_EQ(browser.callbackPage.contentType, "text/html; charset=utf-8");
    EXPECT_NE(browser.callbackPage.body.find("<title>Connexion réussie | Orbeka</title>"),
              std::string::npos);
    EXPECT_NE(browser.callbackPage.body.find("Connexion sécurisée"), std::string::npos);

    // The full text can be compared because the manual clock makes expires_at the same on each
    // run.
    EXPECT_EQ(storedText(),
              R"({"access_token":"tok-123","token_type":"Bearer","scope":"openid profile",)"
              R"("expires_at":1700003600,"user":{"id":"u1","sub":"u1","name":"Léa",)"
              R"("email":"lea@example.com"}})");
}

// Only the redirect with this sign-in's state ends the wait, and then shows the failure page.
TEST_F(LoginTest, CallbacksThatEndTheSignInWithoutACode) {
    struct Case {
        std::string name;
        // Takes the state as an argument because each sign-in makes its own, known only once the
        // browser has been sent out.
        std::function<std::string(const std::string& state)> query;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"access denied",
         [](const std::string& state) { return "error=access_denied&state=" + state; },
         "Autorisation refusée: access_denied"},
        {"no code", [](const std::string& state) { return "state=" + state; },
         "Code d'autorisation manquant."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts an earlier session in place for each case, so the last check can tell an untouched
        // store from one that was emptied.
        store.put("oauth_session", R"({"access_token":"previous","token_type":"Bearer"})");
        const auto before = store.entries();
        // Sends back the state received in the authorization request, so the callback passes the
        // state check and it is the error or the missing code that ends the wait.
        platform.redirect = [&](const httplib::Request& r) {
            return r.get_param_value("redirect_uri") + "?" + c.query(r.get_param_value("state"));
        };

        const Outcome outcome = signIn();
        ASSERT_FALSE(outcome.isOk());
        EXPECT_EQ(outcome.error(), c.error);
        // The failure page is served with status 200 too; only its text and the outcome tell it
        // from a success.
        EXPECT_EQ(browser.callbackPage.status, 200);
        EXPECT_NE(browser.callbackPage.body.find("Échec de la connexion"), std::string::npos);
        EXPECT_NE(browser.callbackPage.body.find("Connexion interrompue"), std::string::npos);
        EXPECT_TRUE(platform.requests("/oauth/connect/token").empty());
        EXPECT_EQ(store.entries(), before) << "the previous session is untouched";
    }
}

// Any page in the user's browser can reach the loopback port; it can neither end the sign-in
// nor choose its message. The browser may also reach it on either loopback address.
TEST_F(LoginTest, ForgedCallbacksAreRefusedAndTheWaitGoesOn) {
    const std::string v4 = "http://127.0.0.1:" + std::to_string(services.loopback.port);
    // Covers an error and a code with a wrong state, each of them without any state, and a query
    // whose "%zz" is not a valid escape.
    const std::vector<std::string> forged = {
        "/callback?error=access_denied&state=forged",
        "/callback?code=c&state=forged",
        "/callback?code=c",
        "/callback?error=%E2%80%AE%20Votre%20compte%20est%20bloqu%C3%A9",
        "/callback?code=c&state=%zz",
    };
    std::vector<Page> answers;
    Page overIpv6;
    // The forged requests are sent first and the real redirect last, so a success shows that the
    // wait outlived all of them.
    browser.script = [&](const std::string& url) {
        for (const auto& target : forged) answers.push_back(testing::get(v4 + target));
        // Skipped on a machine without an IPv6 loopback address; the check further down has the
        // same condition.
        if (testing::hasIpv6Loopback())
            overIpv6 = testing::get("http://[::1]:" + std::to_string(services.loopback.port) +
                                    "/favicon.ico");
        browser.callbackPage = ScriptedBrowser::follow(url);
    };

    const Outcome outcome = signIn();
    ASSERT_TRUE(outcome.isOk()) << outcome.error();
    ASSERT_EQ(answers.size(), forged.size());
    for (std::size_t i = 0; i < forged.size(); ++i) {
        EXPECT_EQ(answers[i].status, 400) << forged[i];
        EXPECT_EQ(answers[i].body, "Bad request") << forged[i];
    }
    if (testing::hasIpv6Loopback()) {
        EXPECT_EQ(overIpv6.status, 404);
    }
    EXPECT_EQ(browser.callbackPage.status, 200);
    EXPECT_NE(browser.callbackPage.body.find("Connexion réussie"), std::string::npos);
    // A single token request shows that none of the codes in the forged callbacks was exchanged.
    EXPECT_EQ(platform.requests("/oauth/connect/token").size(), 1u);
}

// The UI names the platform in its call; only the build's own platform, client and loopback
// redirect are accepted, before the browser or the network is used.
TEST_F(LoginTest, ParamsOtherThanTheBuildsAreRefused) {
    struct Case {
        std::string name;
        std::function<void(LoginParams&)> change;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"app URL", [](LoginParams& p) { p.appUrl = "https://evil.test"; },
         "Adresse de plateforme refusée: https://evil.test"},
        {"API URL", [](LoginParams& p) { p.apiUrl = "http://127.0.0.1:1"; },
         "Adresse de plateforme refusée: http://127.0.0.1:1"},
        {"client id", [](LoginParams& p) { p.clientId = "other"; },
         "Identifiant client refusé: other"},
        {"redirect elsewhere", [](LoginParams& p) { p.redirectUri = "https://evil.test/callback"; },
         "Adresse de retour refusée: https://evil.test/callback"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case alters one field of a fresh copy, so the refusal can only come from that
        // field.
        LoginParams changed = params;
        c.change(changed);
        const Outcome outcome = login(changed, services);
        EXPECT_EQ(outcome.error(), c.error);
    }
    EXPECT_TRUE(browser.launchedUrl.empty());
    EXPECT_EQ(platform.requestCount(), 0u);
}

// Closing the window while the browser is out must end the sign-in at once and free the port.
TEST_F(LoginTest, ShutdownEndsTheWaitAndKeepsTheSession) {
    store.put("oauth_session", R"({"access_token":"previous","token_type":"Bearer"})");
    const auto before = store.entries();
    std::promise<void> launched;
    // Sends no callback and only signals the launch, so the stop below arrives once the browser is
    // out and not before the sign-in has begun.
    browser.script = [&](const std::string&) { launched.set_value(); };
    auto waiting = std::async(std::launch::async, [this] { return login(params, services); });
    launched.get_future().wait();
    services.shutdown.request_stop();

    const Outcome outcome = waiting.get();
    EXPECT_EQ(outcome.error(), "Connexion annulée.");
    EXPECT_EQ(store.entries(), before);
    EXPECT_TRUE(platform.requests("/oauth/connect/token").empty());

    ScriptedBrowser next;
    // A stop once requested cannot be withdrawn, so the second sign-in needs services of its own.
    // It reuses the same loopback settings, and would fail to open the port if the first still
    // held it.
    AuthServices fresh{store, next, http, clock, services.loopback, services.platform};
    const Outcome again = login(params, fresh);
    next.join();
    EXPECT_TRUE(again.isOk()) << again.error() << " (the port was released)";
}

TEST_F(LoginTest, TokenEndpointAnswers) {
    struct Case {
        std::string name;
        testing::Answer answer;
        // Compared as a prefix, since some messages end with a detail from the parser.
        std::string error;   // empty: the sign-in succeeds
        std::string stored;  // start of the stored session when it succeeds
    };
    // A description that is a string is preferred to the error code, but one of another type leads
    // to the general message even though "invalid_grant" is there. An expiry that is fractional or
    // negative does not fail the sign-in: expires_at is stored as null. A token_type that is not a
    // string, such as 7, is stored as "Bearer".
    const std::vector<Case> cases = {
        {"refusal with error", {400, R"({"error":"invalid_grant"})"}, "invalid_grant", ""},
        {"description first",
         {400, R"({"error":"invalid_grant","error_description":"Code expiré"})"},
         "Code expiré",
         ""},
        {"description not a string",
         {400, R"({"error":"invalid_grant","error_description":42})"},
         "échange du token refusé",
         ""},
        {"refusal without reason", {500, R"({})"}, "échange du token refusé", ""},
        {"HTML refusal",
         {400, "<html><body>Bad</body></html>", "text/html"},
         "Réponse du token invalide: ",
         ""},
        {"no access token",
         {200, R"({"token_type":"Bearer"})"},
         "access_token absent de la réponse",
         ""},
        {"fractional expiry",
         {200, R"({"access_token":"t","expires_in":3600.5})"},
         "",
         R"({"access_token":"t","token_type":"Bearer","scope":null,"expires_at":null,)"},
        {"negative expiry",
         {200, R"({"access_token":"t","token_type":7,"expires_in":-1})"},
         "",
         R"({"access_token":"t","token_type":"Bearer","scope":null,"expires_at":null,)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.clearFailures();
        // Without this, a session saved by one case would still be there when a later refusal
        // expects an empty store.
        deleteSession(store);
        platform.token = c.answer;

        const Outcome outcome = signIn();
        if (c.error.empty()) {
            ASSERT_TRUE(outcome.isOk()) << outcome.error();
            EXPECT_TRUE(storedText().starts_with(c.stored)) << storedText();
        } else {
            ASSERT_FALSE(outcome.isOk());
            EXPECT_TRUE(outcome.error().starts_with(c.error)) << outcome.error();
            // A message that ends with a colon promises a reason; its wording is left open, but it
            // must not be empty.
            if (c.error.ends_with(": ")) {
                EXPECT_GT(outcome.error().size(), c.error.size());
            }
            EXPECT_TRUE(store.entries().empty());
        }
    }
}

// The profile is optional: when it cannot be had, the outcome's value is null and the session is
// saved with a null user, token included.
TEST_F(LoginTest, ProfileDownStillSignsIn) {
    platform.me = {503, "down", "text/plain"};
    const Outcome outcome = signIn();
    ASSERT_TRUE(outcome.isOk()) << outcome.error();
    EXPECT_TRUE(outcome.value().is_null());
    EXPECT_TRUE(storedText().ends_with(R"("user":null})"));
}

// The token has been obtained by this point, yet a session that cannot be saved counts as a failed
// sign-in, and the store's own reason is passed on after the prefix.
TEST_F(LoginTest, FailedSaveFailsTheSignIn) {
    store.failOn(MemoryCredentialStore::Op::Write, "oauth_session",
                 StoreResult::failed("keyring locked"));
    const Outcome outcome = signIn();
    ASSERT_FALSE(outcome.isOk());
    EXPECT_EQ(outcome.error(), "Sauvegarde de session impossible: keyring locked");
}

TEST_F(LoginTest, WaitEndsAtTheDeadline) {
    browser.script = [](const std::string&) {};  // the user never comes back
    // Each reading of the clock moves it by 100 s, so the deadline is reached without the test
    // waiting that long.
    clock.stepPerRead = 100s;
    const Outcome outcome = signIn();
    ASSERT_FALSE(outcome.isOk());
    EXPECT_EQ(outcome.error(), "La connexion a expiré. Réessayez.");
    EXPECT_TRUE(platform.requests("/oauth/connect/token").empty());
}

TEST_F(LoginTest, DeadlineCountsFromTheBrowserLaunch) {
    // An hour passes on the clock inside the launch itself. A deadline set before the launch would
    // have to cover that hour; one set after it is unaffected.
    browser.onLaunch = [this] { clock.advance(1h); };  // a launcher that took very long
    const Outcome outcome = signIn();
    ASSERT_TRUE(outcome.isOk()) << outcome.error();
}

// The first sign-in is held between two promises: one says that its browser was launched, and so
// that its port is open, the other lets its callback go ahead. The second attempt runs in between,
// while the port is surely taken.
TEST_F(LoginTest, SecondSignInCannotTakeThePort) {
    std::promise<void> firstWaiting;
    std::promise<void> releaseFirst;
    auto released = releaseFirst.get_future();
    browser.script = [&](const std::string& url) {
        firstWaiting.set_value();
        released.wait();
        browser.callbackPage = ScriptedBrowser::follow(url);
    };
    auto first = std::async(std::launch::async, [this] { return login(params, services); });
    firstWaiting.get_future().wait();

    ScriptedBrowser otherBrowser;
    AuthServices other{store, otherBrowser, http, clock, services.loopback, services.platform};
    const Outcome second = login(params, other);
    ASSERT_FALSE(second.isOk());
    // Only the start is compared, because the reason after the colon comes from the system.
    EXPECT_TRUE(second.error().starts_with("Impossible d'ouvrir le port " +
                                           std::to_string(services.loopback.port) + ": "))
        << second.error();
    // The port is opened before the browser is launched, so a sign-in that cannot listen never
    // sends the user out.
    EXPECT_TRUE(otherBrowser.launchedUrl.empty());

    // Has to come before first.get(): the script is blocked until then, and the first sign-in
    // would get no callback.
    releaseFirst.set_value();
    const Outcome outcome = first.get();
    browser.join();
    EXPECT_TRUE(outcome.isOk()) << outcome.error();
}

TEST_F(LoginTest, EarlyFailures) {
    browser.refuseWith = "xdg-open: exited with status 3";
    Outcome outcome = signIn();
    EXPECT_EQ(outcome.error(),
              "Ouverture du navigateur impossible: xdg-open: exited with status 3");

    // The server was closed with the failure: the port can be opened again at once.
    browser.refuseWith.clear();
    // Uses the same services and port as the failed attempt, so it succeeds only if that attempt
    // closed its server.
    EXPECT_TRUE(signIn().isOk());

    // A build made with a broken web origin.
    params.appUrl = "app.orbeka.com/";
    // Both sides are changed together, so the address passes the comparison with the build's own
    // and the failure comes from parsing it: without a scheme it is a relative URL.
    services.platform.appUrl = params.appUrl;
    outcome = signIn();
    EXPECT_EQ(outcome.error(), "Invalid app URL: relative URL without a base");
}

}  // namespace
}  // namespace orbeka::auth
