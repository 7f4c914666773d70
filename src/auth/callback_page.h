#pragma once

#include <string>

namespace orbeka::auth {

// The standalone French page the browser shows after the sign-in's redirect: it loads nothing
// from outside (styles inline, icons inline SVG).
std::string callbackPage(bool success);

}  // namespace orbeka::auth
