#include "app/engine_flags.h"

#include <gtest/gtest.h>

namespace orbeka {
namespace {

// What the user already set again comes out unchanged: a restarted process inherits the
// merged flags and must not grow them.
TEST(EngineFlags, AddsOurDefaultsUnlessTheUserGaveTheirs) {
    const std::string kOurs = "--js-flags=--optimize-for-size --no-unsandboxed-zygote";
    struct Case {
        const char* name;
        std::string user;
        std::string merged;
    };
    const Case cases[] = {
        {"nothing set", "", kOurs},
        {"other switches kept in front", "--disable-gpu --foo=1", "--disable-gpu --foo=1 " + kOurs},
        {"the user's V8 flags win", "--disable-gpu --js-flags=--max-old-space-size=512",
         "--disable-gpu --js-flags=--max-old-space-size=512 --no-unsandboxed-zygote"},
        {"already given, not repeated", "--no-unsandboxed-zygote --js-flags=--optimize-for-size",
         "--no-unsandboxed-zygote --js-flags=--optimize-for-size"},
        {"a switch that only starts alike", "--js-flags-extra", "--js-flags-extra " + kOurs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engineFlags(c.user), c.merged);
    }
}

}  // namespace
}  // namespace orbeka
