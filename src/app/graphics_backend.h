#pragma once

#include "app/app_paths.h"

#include <string>
#include <utility>
#include <vector>

namespace orbeka {

// What the machine offers for drawing the window, read before Qt starts.
struct GraphicsFacts {
    bool linux = false;
    std::vector<std::string> renderNodes;  // names under /dev/dri starting with "renderD"
    std::string chromiumFlags;             // QTWEBENGINE_CHROMIUM_FLAGS as given
    bool quickBackendChosen = false;       // QT_QUICK_BACKEND already set by the user
    bool glIntegrationChosen = false;      // QT_XCB_GL_INTEGRATION already set by the user
};

// Without a GPU, Mesa draws OpenGL in software through LLVM: that costs some 50 MB in the host
// process and paints no faster than Qt's own software scene graph. So the software scene graph
// is used wherever OpenGL would be software anyway; a user's explicit choice always wins.
bool prefersSoftwareScene(const GraphicsFacts& facts);

// The variables to set before Qt starts, in that order. Choosing the software scene graph is not
// enough to keep Mesa out: the web engine still creates an OpenGL context of its own at start,
// which loads LLVM and its software rasteriser into the host (some 45 MB measured) for a context
// that nothing draws with. Where the scene is software, the window system's OpenGL integration is
// therefore not loaded at all; the engine then composites in software, as it does with
// --disable-gpu anyway.
std::vector<std::pair<std::string, std::string>> graphicsEnvironment(const GraphicsFacts& facts);

GraphicsFacts readGraphicsFacts(const EnvLookup& env = processEnv);

}  // namespace orbeka
