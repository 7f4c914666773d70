#pragma once

#include <string_view>

namespace orbeka {

// What a page asks of the engine's permission prompt, as far as this policy cares.
enum class PagePermission { Camera, Microphone, CameraAndMicrophone, Other };

// The camera serves the till's barcode scanner, so it goes to the packaged UI's own origin and
// to nothing else: not to a page in a frame, not to a look-alike origin. The microphone and
// every other prompt (location, notifications, screen capture…) are refused, with no dialog.
bool grantsPagePermission(std::string_view requestOrigin, std::string_view uiOrigin,
                          PagePermission permission);

}  // namespace orbeka
