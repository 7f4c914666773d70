#pragma once

// Every address the host asks of the platform, in one place. The web origin and the API base
// come from the build's settings; these paths are the platform's.
namespace orbeka::platform {

inline constexpr const char* kAuthorizePath = "/oauth/connect";    // under the web origin
inline constexpr const char* kTokenPath = "/oauth/connect/token";  // under the API base
inline constexpr const char* kProfilePath = "/oauth/connect/me";   // under the API base
inline constexpr const char* kEmbedTokenPath = "/oauth/connect/embed-token";  // under the API base

}  // namespace orbeka::platform
