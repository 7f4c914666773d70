#pragma once

#include <string>

namespace orbeka {

// The web engine's command line: what the user gave in QTWEBENGINE_CHROMIUM_FLAGS, plus our own
// defaults for what the user did not set.
//
// V8 is told to favour size over speed: after the first pull its heap stays grown to about
// three times what the page still uses, some 15 MB of the renderer that nothing gives back while
// the till stays open; with this it grows less and shrinks sooner, and the pull measured no
// slower. A user's own --js-flags replace ours entirely (the engine reads only one).
//
// The engine starts two zygotes: one that forks the sandboxed renderers, and one for helpers
// that run unsandboxed (the GPU and the network service). This engine runs both of those helpers
// inside the host, so the second zygote only waits (some 11 MB of the whole); without it, an
// unsandboxed helper the engine might still start is launched directly. The renderers' sandbox is
// unchanged.
std::string engineFlags(const std::string& userFlags);

}  // namespace orbeka
