#include "app/graphics_backend.h"

#include <gtest/gtest.h>

namespace orbeka {
namespace {

TEST(GraphicsBackend, SoftwareSceneOnlyWhereOpenGlWouldBeSoftware) {
    struct Case {
        const char* name;
        GraphicsFacts facts;
        bool software;
    };
    const Case cases[] = {
        {"linux without render node", {true, {}, "", false}, true},
        {"linux with a GPU", {true, {"renderD128"}, "", false}, false},
        {"GPU switched off for the web engine",
         {true, {"renderD128"}, "--foo --disable-gpu", false},
         true},
        {"the user chose a backend", {true, {}, "--disable-gpu", true}, false},
        {"other systems keep their default", {false, {}, "", false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(prefersSoftwareScene(c.facts), c.software);
    }
}

TEST(GraphicsBackend, ReadsFlagsAndChoiceFromTheEnvironment) {
    const GraphicsFacts facts =
        readGraphicsFacts([](const char* name) -> std::optional<std::string> {
            if (std::string(name) == "QTWEBENGINE_CHROMIUM_FLAGS") return "--disable-gpu";
            return std::nullopt;
        });
    EXPECT_EQ(facts.chromiumFlags, "--disable-gpu");
    EXPECT_FALSE(facts.quickBackendChosen);
}

}  // namespace
}  // namespace orbeka
