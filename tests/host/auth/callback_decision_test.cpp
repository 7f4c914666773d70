/*
 * Checks how the target of a request to the loopback server is judged during a sign-in. Another
 * path is set aside whatever its state, then the state must match, and only after that do an error
 * or a code decide the result. An error therefore counts only when it comes with the right state.
 */
#include "auth/callback_decision.h"

#include <gtest/gtest.h>

namespace orbeka::auth {
namespace {

using Kind = CallbackDecision::Kind;

TEST(CallbackDecisionTest, OnlyThisSignInsStateEndsTheWait) {
    const std::string state = "Zk3n0Qm5bX8rT1vW4yA7cE2gJ6hL9pS0";
    struct Case {
        std::string name;
        std::string target;
        Kind kind;
        // The code when accepted, the message for the user when refused, and empty for the other
        // two kinds, so nothing from a forged request is passed on.
        std::string detail;
    };
    // A repeated state is settled by its last value: "state=forged" followed by the right one is
    // accepted. Cutting the first of the 32 characters is enough to make it forged.
    const std::vector<Case> cases = {
        {"code with the right state", "/callback?code=abc&state=" + state, Kind::Accepted, "abc"},
        {"error with the right state", "/callback?state=" + state + "&error=access_denied",
         Kind::Refused, "Autorisation refusée: access_denied"},
        {"error wins over a code", "/callback?code=abc&error=server_error&state=" + state,
         Kind::Refused, "Autorisation refusée: server_error"},
        {"right state, no code", "/callback?state=" + state, Kind::Refused,
         "Code d'autorisation manquant."},
        {"last repeated state counts", "/callback?state=forged&code=c&state=" + state,
         Kind::Accepted, "c"},
        {"error with a wrong state", "/callback?error=access_denied&state=forged", Kind::Forged,
         ""},
        {"error without state", "/callback?error=access_denied", Kind::Forged, ""},
        {"code with a wrong state", "/callback?code=abc&state=forged", Kind::Forged, ""},
        {"code without state", "/callback?code=abc", Kind::Forged, ""},
        {"state one character short", "/callback?code=abc&state=" + state.substr(1), Kind::Forged,
         ""},
        {"empty state", "/callback?code=abc&state=", Kind::Forged, ""},
        {"unreadable target", "/callback\x01?code=abc&state=" + state, Kind::Forged, ""},
        {"other path", "/favicon.ico", Kind::OtherPath, ""},
        {"root", "/", Kind::OtherPath, ""},
        {"state on another path", "/other?code=abc&state=" + state, Kind::OtherPath, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CallbackDecision decision = decideCallback(c.target, state);
        EXPECT_EQ(decision.kind, c.kind);
        EXPECT_EQ(decision.detail, c.detail);
        // Forged and OtherPath must leave the wait running, or any stray request could end the
        // sign-in.
        EXPECT_EQ(decision.endsWait(), c.kind == Kind::Accepted || c.kind == Kind::Refused);
    }
}

}  // namespace
}  // namespace orbeka::auth
