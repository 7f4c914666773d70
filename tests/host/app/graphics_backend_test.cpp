#include "app/graphics_backend.h"

#include <gtest/gtest.h>

namespace orbeka {
namespace {

TEST(GraphicsBackend, SoftwareSceneOnlyWhereOpenGlWouldBeSoftware) {
    struct Case {
        const char* name;
        // Filled by position: the fourth value is quickBackendChosen and the fifth is
        // glIntegrationChosen, so swapping two of the booleans compiles and tests something else.
        GraphicsFacts facts;
        bool software;
    };
    // With renderD128 present the answer is false, --disable-gpu after another switch turns it to
    // true, and a backend the user chose makes it false again.
    const Case cases[] = {
        {"linux without render node", {true, {}, "", false, false}, true},
        {"linux with a GPU", {true, {"renderD128"}, "", false, false}, false},
        {"GPU switched off for the web engine",
         {true, {"renderD128"}, "--foo --disable-gpu", false, false},
         true},
        {"the user chose a backend", {true, {}, "--disable-gpu", true, false}, false},
        {"other systems keep their default", {false, {}, "", false, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(prefersSoftwareScene(c.facts), c.software);
    }
}

// Without the window system's OpenGL the engine composites in software; a user who names an
// integration keeps it, and a machine that draws with its GPU is left alone.
TEST(GraphicsBackend, OpenGlStaysUnloadedWhereTheSceneIsSoftware) {
    using Variables = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        GraphicsFacts facts;
        // Compared as a vector, so the order of the pairs counts too.
        Variables variables;
    };
    const Case cases[] = {
        {"no render node",
         {true, {}, "", false, false},
         {{"QT_QUICK_BACKEND", "software"}, {"QT_XCB_GL_INTEGRATION", "none"}}},
        {"the user chose the integration",
         {true, {}, "", false, true},
         {{"QT_QUICK_BACKEND", "software"}}},
        {"a GPU draws", {true, {"renderD128"}, "", false, false}, {}},
        {"the user chose a scene backend", {true, {}, "--disable-gpu", true, false}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(graphicsEnvironment(c.facts), c.variables);
    }
}

TEST(GraphicsBackend, ReadsFlagsAndChoicesFromTheEnvironment) {
    // The return type is written out because the literals and nullopt have no common type to
    // deduce.
    const GraphicsFacts facts =
        readGraphicsFacts([](const char* name) -> std::optional<std::string> {
            if (std::string(name) == "QTWEBENGINE_CHROMIUM_FLAGS") return "--disable-gpu";
            if (std::string(name) == "QT_XCB_GL_INTEGRATION") return "xcb_egl";
            return std::nullopt;
        });
    EXPECT_EQ(facts.chromiumFlags, "--disable-gpu");
    EXPECT_FALSE(facts.quickBackendChosen);
    EXPECT_TRUE(facts.glIntegrationChosen);
}

}  // namespace
}  // namespace orbeka
