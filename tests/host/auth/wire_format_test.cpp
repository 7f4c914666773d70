/*
 * Pins the exact strings the sign-in exchanges with the platform: PKCE values, form bodies, the
 * check on absolute URLs and the decoding of the callback's query. The functions are called
 * directly, with no server or shared state.
 */
#include "auth/pkce.h"
#include "auth/url.h"

#include <gtest/gtest.h>

#include <set>

namespace orbeka::auth {
namespace {

TEST(Pkce, ChallengeMatchesTheStandardExample) {
    EXPECT_EQ(codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, FreshValuesHaveTheirShapes) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const PkceValues v = newPkceValues();
        // 64 lies within the 43 to 128 characters PKCE allows for a verifier.
        EXPECT_EQ(v.verifier.size(), 64u);
        EXPECT_EQ(v.state.size(), 32u);
        EXPECT_EQ(v.challenge, codeChallenge(v.verifier));
        EXPECT_EQ(v.verifier.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        seen.insert(v.verifier);
        seen.insert(v.state);
    }
    // 20 rounds add a verifier and a state each, so one repeated value would leave fewer than 40.
    EXPECT_EQ(seen.size(), 40u);
}

// Spaces become plus signs and the tilde is escaped, while * - . _ stay; é is escaped as its two
// UTF-8 bytes, C3 and A9.
TEST(Url, FormEncoding) {
    EXPECT_EQ(
        formEncode({{"scope", "openid profile email company"},
                    {"redirect_uri", "http://localhost:8462/callback"},
                    {"x", "a*b-c._~é&=+"}}),
        "scope=openid+profile+email+company&redirect_uri=http%3A%2F%2Flocalhost%3A8462%2Fcallback"
        "&x=a*b-c._%7E%C3%A9%26%3D%2B");
}

TEST(Url, AbsoluteUrlCheck) {
    // An empty error means the URL is accepted.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://app.orbeka.com/oauth/connect", ""},
        {"http://127.0.0.1:3110/oauth/connect", ""},
        {"/oauth/connect", "relative URL without a base"},
        {"app.orbeka.com/oauth/connect", "relative URL without a base"},
        {"http://:8080/oauth/connect", "empty host"},
        {"http://host:99999/oauth/connect", "invalid port number"},
        {"http://ho st/oauth/connect", "invalid domain character"},
    };
    for (const auto& [url, error] : cases) {
        SCOPED_TRACE(url);
        const Done checked = checkAbsoluteUrl(url);
        EXPECT_EQ(checked.ok() ? "" : checked.error(), error);
    }
}

TEST(Url, CallbackQueryIsDecodedAndTheLastValueWins) {
    // A key without an equals sign gets an empty value, and the malformed escape %zz is kept as it
    // stands.
    const auto query = targetQuery("/callback?code=a%2Fb+c&state=1&state=2&error&x=%zz");
    ASSERT_TRUE(query.ok());
    const std::map<std::string, std::string> expected = {
        {"code", "a/b c"}, {"state", "2"}, {"error", ""}, {"x", "%zz"}};
    EXPECT_EQ(query.value(), expected);
}

}  // namespace
}  // namespace orbeka::auth
