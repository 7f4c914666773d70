#pragma once

#include <string>
#include <string_view>

namespace orbeka::auth {

// What the sign-in does with one request that reaches its loopback server while it waits.
// Only the redirect that carries this sign-in's state may end the wait: any web page open in
// the user's browser can send requests to the loopback port, and none of them may cancel the
// sign-in or choose what it says.
struct CallbackDecision {
    enum class Kind {
        OtherPath,  // not the callback path: 404, keep waiting
        Forged,     // state missing, wrong or unreadable: 400, keep waiting
        Refused,    // the platform's answer without a code: failure page, end with `detail`
        Accepted,   // the authorization code in `detail`: success page, go on
    };
    Kind kind = Kind::OtherPath;
    std::string detail;

    bool endsWait() const { return kind == Kind::Refused || kind == Kind::Accepted; }
};

// `target` is the request target (path and query) as the browser sent it.
CallbackDecision decideCallback(std::string_view target, std::string_view expectedState);

}  // namespace orbeka::auth
