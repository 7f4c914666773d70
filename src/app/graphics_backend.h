#pragma once

#include "app/app_paths.h"

#include <string>
#include <vector>

namespace orbeka {

// What the machine offers for drawing the window, read before Qt starts.
struct GraphicsFacts {
    bool linux = false;
    std::vector<std::string> renderNodes;  // names under /dev/dri starting with "renderD"
    std::string chromiumFlags;             // QTWEBENGINE_CHROMIUM_FLAGS as given
    bool quickBackendChosen = false;       // QT_QUICK_BACKEND already set by the user
};

// Without a GPU, Mesa draws OpenGL in software through LLVM: that costs some 50 MB in the host
// process and paints no faster than Qt's own software scene graph. So the software scene graph
// is used wherever OpenGL would be software anyway; a user's explicit choice always wins.
bool prefersSoftwareScene(const GraphicsFacts& facts);

GraphicsFacts readGraphicsFacts(const EnvLookup& env = processEnv);

}  // namespace orbeka
