/*
 * Classifies the browser's redirect from its request target. The state is checked before error or
 * code is read, so a request without the expected state cannot end the sign-in as Refused or
 * Accepted.
 */
#include "auth/callback_decision.h"

#include "auth/url.h"

#include <sodium.h>

namespace orbeka::auth {
namespace {

// The sizes must match first, since sodium_memcmp reads a.size() bytes from both; its time does
// not depend on where they differ.
bool sameSecret(std::string_view a, std::string_view b) {
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

CallbackDecision decideCallback(std::string_view target, std::string_view expectedState) {
    using Kind = CallbackDecision::Kind;
    if (!target.starts_with("/callback")) return {Kind::OtherPath, {}};
    // A target that does not parse cannot prove its state, so it cannot be this sign-in's.
    const auto query = targetQuery(target);
    if (!query.ok()) return {Kind::Forged, {}};
    const auto& params = query.value();
    const auto state = params.find("state");
    if (state == params.end() || !sameSecret(state->second, expectedState))
        return {Kind::Forged, {}};
    // An error outranks a code: with a valid state, "error=access_denied&code=x" yields Refused.
    if (const auto error = params.find("error"); error != params.end())
        return {Kind::Refused, "Autorisation refusée: " + error->second};
    const auto code = params.find("code");
    if (code == params.end()) return {Kind::Refused, "Code d'autorisation manquant."};
    return {Kind::Accepted, code->second};
}

}  // namespace orbeka::auth
