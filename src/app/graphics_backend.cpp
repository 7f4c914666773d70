/*
 * Gathers facts about the machine and the user's settings, then turns them into environment
 * variables that steer Qt to software drawing. The decision works on the facts alone, so it can be
 * tried with made-up values.
 */
#include "app/graphics_backend.h"

#include <filesystem>
#include <system_error>

namespace orbeka {

bool prefersSoftwareScene(const GraphicsFacts& facts) {
    // Comes first so that the user's backend wins even when --disable-gpu is given.
    if (facts.quickBackendChosen) return false;
    if (facts.chromiumFlags.find("--disable-gpu") != std::string::npos) return true;
    // Elsewhere the node list is empty because it was not read, which says nothing about a GPU.
    return facts.linux && facts.renderNodes.empty();
}

std::vector<std::pair<std::string, std::string>> graphicsEnvironment(const GraphicsFacts& facts) {
    if (!prefersSoftwareScene(facts)) return {};
    std::vector<std::pair<std::string, std::string>> variables{{"QT_QUICK_BACKEND", "software"}};
    if (!facts.glIntegrationChosen) variables.emplace_back("QT_XCB_GL_INTEGRATION", "none");
    return variables;
}

GraphicsFacts readGraphicsFacts(const EnvLookup& env) {
    GraphicsFacts facts;
#if defined(__linux__)
    facts.linux = true;
    std::error_code ec;
    // If /dev/dri cannot be opened, the loop is skipped and the list stays empty, which counts as
    // no GPU.
    for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("renderD", 0) == 0) facts.renderNodes.push_back(name);
    }
#endif
    facts.chromiumFlags = env("QTWEBENGINE_CHROMIUM_FLAGS").value_or("");
    facts.quickBackendChosen = env("QT_QUICK_BACKEND").has_value();
    facts.glIntegrationChosen = env("QT_XCB_GL_INTEGRATION").has_value();
    return facts;
}

}  // namespace orbeka
