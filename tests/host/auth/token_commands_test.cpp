/*
 * Drives the token commands by name through a registry and checks the outcome together with what
 * is left in the credential store and what the loopback platform was asked. A test puts a session
 * straight into the in-memory store, scripts the platform's answer, then dispatches; no browser is
 * involved. The commands read the build's platform address from the shared services when they run,
 * so a test can move it after registration. Profile fetching is also tested directly, and a
 * throwing store covers work that dies instead of returning an error.
 */
#include "auth/auth_commands.h"
#include "auth/profile.h"
#include "auth/session_record.h"
#include "core/command_table.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orbeka::auth {
namespace {

using testing::FakePlatform;

// A store whose every call dies, as a worker task can.
class ExplodingStore final : public CredentialStore {
  public:
    StoreResult read(const std::string&) override { throw std::runtime_error("boom"); }
    StoreResult write(const std::string&, const std::string&) override {
        throw std::runtime_error("boom");
    }
    StoreResult remove(const std::string&) override { throw std::runtime_error("boom"); }
};

// The five commands as the bridge calls them: by name, with JSON arguments.
class TokenCommandsTest : public ::testing::Test {
  protected:
    // The commands go on using this same services object: tests that later change its apiUrl or
    // request a stop see them react, so it must outlive the registry.
    TokenCommandsTest() {
        services.platform = {platform.url(), platform.url(), "orbeka-desktop-test"};
        registerAuthCommands(registry, executor, services);
    }

    // The callback writes to a local by reference, so the answer has to arrive before dispatch
    // returns, as it does with the inline executor. A command that does not answer gives a failed
    // outcome instead of a read of an empty optional.
    Outcome call(const std::string& name, const Json& args = Json::object()) {
        std::optional<Outcome> answer;
        registry.dispatch(name, args.dump(), [&](Outcome o) { answer = std::move(o); });
        return answer ? *answer : Outcome::fail("no answer");
    }

    void signIn(const std::string& user = R"({"id":"u1","name":"Ancien"})") {
        StoredSession session;
        session.accessToken = "tok-1";
        session.expiresAt = 1;  // long past: never consulted
        session.user = OrderedJson::parse(user);
        ASSERT_TRUE(saveSession(store, session).ok());
    }

    // An API nobody answers for, taken as the build's own from then on.
    std::string offlineUrl() {
        // The build's address has to move along with the argument, since a command given a
        // different apiUrl refuses it before trying the network.
        services.platform.apiUrl =
            "http://127.0.0.1:" + std::to_string(testing::freeLoopbackPort());
        return services.platform.apiUrl;
    }
    void backOnline() { services.platform.apiUrl = platform.url(); }

    FakePlatform platform;
    MemoryCredentialStore store;
    testing::ScriptedBrowser browser;
    io::CurlHttpClient http;
    io::SystemClock clock;
    // Members are built in declaration order and destroyed in reverse: the services come after the
    // four objects they are given, and the registry goes first, before what its handlers use.
    AuthServices services{store, browser, http, clock};
    InlineExecutor executor;
    Registry registry{allowedCalls()};
};

// The steps build on each other through one store: the profile saved by the first is the one the
// offline step expects back.
TEST_F(TokenCommandsTest, RestoreFollowsThePlatformVerdict) {
    signIn();
    platform.me = {200, R"({"id":"u1","name":"Nouveau"})"};
    // Trailing slashes do not make it a different address, and they must not leak into the request
    // path, which is looked up below as exactly /oauth/connect/me.
    Outcome restored = call("auth_restore", {{"apiUrl", platform.url() + "//"}});
    ASSERT_TRUE(restored.isOk()) << restored.error();
    EXPECT_EQ(restored.value(), Json::parse(platform.me.body));
    EXPECT_EQ(platform.requests("/oauth/connect/me").at(0).authorization, "Bearer tok-1");
    EXPECT_EQ(loadSession(store).value()->user, OrderedJson::parse(platform.me.body));

    // Offline: the stored profile, and the session stays.
    restored = call("auth_restore", {{"apiUrl", offlineUrl()}});
    ASSERT_TRUE(restored.isOk()) << restored.error();
    EXPECT_EQ(restored.value(), Json::parse(platform.me.body));

    // A server failure counts as offline too; a stored null profile gives null.
    backOnline();
    signIn("null");
    platform.me = {500, "oops", "text/plain"};
    restored = call("auth_restore", {{"apiUrl", platform.url()}});
    ASSERT_TRUE(restored.isOk());
    // Null is also the answer once signed out, so it is the store's entries that show the session
    // survived.
    EXPECT_TRUE(restored.value().is_null());
    EXPECT_FALSE(store.entries().empty());

    // The platform refuses the token: signed out for good.
    platform.me = {401, R"({"error":"invalid_token"})"};
    restored = call("auth_restore", {{"apiUrl", platform.url()}});
    ASSERT_TRUE(restored.isOk());
    EXPECT_TRUE(restored.value().is_null());
    EXPECT_TRUE(store.entries().empty());

    EXPECT_TRUE(call("auth_restore", {{"apiUrl", platform.url()}}).value().is_null());
}

TEST_F(TokenCommandsTest, RestoreReportsAFailedDeletion) {
    signIn();
    platform.me = {401, "{}"};
    // Only the removal fails; reading still works, so the command gets as far as the 401 and must
    // then report that the session could not be deleted rather than answer null.
    store.failOn(MemoryCredentialStore::Op::Remove, "oauth_session", StoreResult::failed("locked"));
    EXPECT_EQ(call("auth_restore", {{"apiUrl", platform.url()}}).error(),
              "Suppression de session impossible: locked");
}

TEST_F(TokenCommandsTest, AccessTokenAndLogout) {
    EXPECT_TRUE(call("auth_access_token").value().is_null());
    signIn();
    EXPECT_EQ(call("auth_access_token").value(), "tok-1") << "expired long ago, still served";
    EXPECT_TRUE(call("auth_logout").value().is_null());
    EXPECT_TRUE(store.entries().empty());
    EXPECT_TRUE(call("auth_logout").value().is_null()) << "already signed out";
    // Neither command contacts the platform: the token comes from the store, and signing out only
    // deletes the local session.
    EXPECT_EQ(platform.requestCount(), 0u);
}

TEST_F(TokenCommandsTest, EmbedTokenWithoutSessionMakesNoRequest) {
    const Outcome outcome = call("auth_embed_token", {{"apiUrl", platform.url()}});
    EXPECT_EQ(outcome.error(), "Session introuvable — reconnectez-vous.");
    EXPECT_EQ(platform.requestCount(), 0u);
}

TEST_F(TokenCommandsTest, EmbedTokenAnswers) {
    signIn();
    struct Case {
        testing::Answer answer;
        std::string error;
    };
    // Errors are compared as prefixes because the unreadable reply's message may go on with
    // detail. A company_id of 42 counts as absent since it is not a string, and 599 shows the text
    // used for a status without a known reason phrase.
    const std::vector<Case> cases = {
        {{401, "{}"}, "unauthorized"},
        {{404, "missing", "text/plain"}, "Échange du token embarqué refusé: HTTP 404 Not Found"},
        {{599, "{}"}, "Échange du token embarqué refusé: HTTP 599 <unknown status code>"},
        {{200, "<html>", "text/html"}, "Réponse du token embarqué illisible: "},
        {{200, R"({"company_id":"c"})"}, "access_token absent de la réponse"},
        {{200, R"({"access_token":"e","company_id":42})"}, "company_id absent de la réponse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.body);
        platform.embed = c.answer;
        const Outcome outcome = call("auth_embed_token", {{"apiUrl", platform.url() + "/"}});
        ASSERT_FALSE(outcome.isOk());
        EXPECT_TRUE(outcome.error().starts_with(c.error)) << outcome.error();
        // Unlike auth_restore, which deletes the session on a 401, this command leaves it in place
        // even then.
        EXPECT_FALSE(store.entries().empty()) << "the session is kept";
    }

    platform.embed = {200, R"({"access_token":"embed-1","company_id":"c-9"})"};
    const Outcome outcome = call("auth_embed_token", {{"apiUrl", platform.url()}});
    ASSERT_TRUE(outcome.isOk()) << outcome.error();
    EXPECT_EQ(outcome.value(), Json({{"accessToken", "embed-1"}, {"companyId", "c-9"}}));
    const auto requests = platform.requests("/oauth/connect/embed-token");
    EXPECT_EQ(requests.back().authorization, "Bearer tok-1");
    EXPECT_TRUE(requests.back().body.empty());

    EXPECT_TRUE(call("auth_embed_token", {{"apiUrl", offlineUrl()}})
                    .error()
                    .starts_with("Échange du token embarqué impossible: "));
}

// A page that could call the commands must not send the stored token to a server of its own.
TEST_F(TokenCommandsTest, ApiUrlOtherThanTheBuildsIsRefusedBeforeAnyRequest) {
    signIn();
    const auto before = store.entries();
    for (const std::string name : {"auth_restore", "auth_embed_token"}) {
        for (const std::string& url :
             std::vector<std::string>{"http://127.0.0.1:1", platform.url() + "/api",
                                      "https://" + platform.url().substr(7), ""}) {
            SCOPED_TRACE(name + " " + url);
            EXPECT_EQ(call(name, {{"apiUrl", url}}).error(),
                      "Adresse de plateforme refusée: " + url);
        }
    }
    EXPECT_EQ(platform.requestCount(), 0u);
    EXPECT_EQ(store.entries(), before);
}

// Closing the application must not wait for a platform that is slow to answer.
TEST_F(TokenCommandsTest, ShutdownCancelsRequestsInFlight) {
    signIn();
    // Requested before either call, so the result does not depend on timing: both requests end as
    // cancelled and the platform records none.
    services.shutdown.request_stop();
    const Outcome restored = call("auth_restore", {{"apiUrl", platform.url()}});
    ASSERT_TRUE(restored.isOk()) << restored.error();
    EXPECT_EQ(restored.value(), Json::parse(R"({"id":"u1","name":"Ancien"})"))
        << "a cancelled check is no verdict: the stored profile stays";
    EXPECT_TRUE(call("auth_embed_token", {{"apiUrl", platform.url()}})
                    .error()
                    .starts_with("Échange du token embarqué impossible: request cancelled"));
    EXPECT_EQ(platform.requestCount(), 0u);
}

TEST_F(TokenCommandsTest, ProfileRequestFailures) {
    const std::vector<std::pair<testing::Answer, std::string>> cases = {
        {{401, "{}"}, "unauthorized"},
        {{404, "{}"}, "Profil indisponible: HTTP 404 Not Found"},
        {{200, "not json", "text/plain"}, "Profil illisible: "},
    };
    for (const auto& [answer, error] : cases) {
        SCOPED_TRACE(error);
        platform.me = answer;
        // Called directly because auth_restore hides such errors: for a 500 it answers with the
        // stored profile and drops the message.
        const auto profile = fetchProfile(http, platform.url(), "tok");
        ASSERT_FALSE(profile.ok());
        EXPECT_TRUE(profile.error().starts_with(error)) << profile.error();
    }
    EXPECT_TRUE(
        fetchProfile(http, offlineUrl(), "tok").error().starts_with("Profil indisponible: "));
}

TEST_F(TokenCommandsTest, DyingWorkersReportTheirCommandFamily) {
    ExplodingStore exploding;
    AuthServices broken{exploding, browser, http, clock};
    // Has to equal the apiUrl passed below; otherwise the address check would refuse the call
    // before the store could throw.
    broken.platform.apiUrl = "http://127.0.0.1:1";
    Registry other{allowedCalls()};
    registerAuthCommands(other, executor, broken);
    // Restore and logout name their own task in the message, while the other two share a general
    // one; the exception's text follows the prefix.
    const std::vector<std::tuple<std::string, Json, std::string>> cases = {
        {"auth_restore",
         {{"apiUrl", "http://127.0.0.1:1"}},
         "Tâche de restauration interrompue: boom"},
        {"auth_logout", Json::object(), "Tâche de déconnexion interrompue: boom"},
        {"auth_access_token", Json::object(), "Tâche interrompue: boom"},
        {"auth_embed_token", {{"apiUrl", "http://127.0.0.1:1"}}, "Tâche interrompue: boom"},
    };
    for (const auto& [name, args, error] : cases) {
        std::optional<Outcome> answer;
        other.dispatch(name, args.dump(), [&](Outcome o) { answer = std::move(o); });
        ASSERT_TRUE(answer.has_value()) << name;
        EXPECT_EQ(answer->error(), error) << name;
    }
}

}  // namespace
}  // namespace orbeka::auth
