#pragma once

#include "core/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace orbeka::updater {

// The package a release must be; the update helper checks the same name in the package itself.
inline constexpr const char* kPackageName = "orbeka-desktop";

// What a release signature vouches for besides the file's bytes. The release tooling writes the
// signature's trusted comment as tab-separated "key:value" fields:
//   timestamp:<unix seconds>\tfile:<installer file name>\tversion:<x.y.z>
//   \tpackage:<package name>\tplatform:<os-arch>
// The global signature covers this text, so none of these can be changed without the private
// key: a signed installer of another product, or of another platform, cannot be offered in its
// place. Other fields are ignored; a field given twice is refused.
struct ReleaseComment {
    std::string file;
    std::string version;
    std::string package;
    std::string platform;
};

Result<ReleaseComment> parseReleaseComment(std::string_view trustedComment);

// The last path segment of a URL, without query or fragment: the name the comment must give.
std::string urlFileName(std::string_view url);

// True for https URLs, and for http URLs to this machine (127.0.0.1, localhost, [::1]) when
// `allowLoopbackHttp`; false for anything else, including URLs that carry credentials.
bool isAllowedFeedUrl(std::string_view url, bool allowLoopbackHttp);

}  // namespace orbeka::updater
