#include "app/engine_flags.h"

#include <gtest/gtest.h>

namespace orbeka {
namespace {

TEST(EngineFlags, AddsOurV8FlagsUnlessTheUserGaveTheirs) {
    struct Case {
        const char* name;
        std::string user;
        std::string merged;
    };
    const Case cases[] = {
        {"nothing set", "", "--js-flags=--optimize-for-size"},
        {"other switches kept in front", "--disable-gpu --foo=1",
         "--disable-gpu --foo=1 --js-flags=--optimize-for-size"},
        {"the user's V8 flags win", "--disable-gpu --js-flags=--max-old-space-size=512",
         "--disable-gpu --js-flags=--max-old-space-size=512"},
        {"a switch that only starts alike", "--js-flags-extra",
         "--js-flags-extra --js-flags=--optimize-for-size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engineFlags(c.user), c.merged);
    }
}

}  // namespace
}  // namespace orbeka
