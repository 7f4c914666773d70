#pragma once

#include "core/result.h"
#include "updater/semver.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace orbeka::updater {

using Json = nlohmann::json;

// The release feed's "latest.json": the newest version and one installer per platform key.
struct ReleaseManifest {
    std::string version;  // as published, without a leading "v"
    SemVer semver;
    std::string notes;
    std::optional<std::string> pubDate;  // RFC 3339, as published
    Json raw;                            // the whole body, for the UI
};

// The installer of one platform: where to fetch it and its minisign signature.
struct PlatformRelease {
    std::string url;
    std::string signature;
};

// Failures read "failed to deserialize update response: " + the reason, or
// "invalid value for `pub_date`: " + the value.
Result<ReleaseManifest> parseReleaseManifest(std::string_view body);

// The entry for `platformKey` ("linux-x86_64"), with its `url` and `signature` both set.
Result<PlatformRelease> releaseFor(const ReleaseManifest& manifest, const std::string& platformKey);

// "windows", "linux" or "darwin"; "x86", "x86_64", "arm" or "aarch64"; empty when unknown.
std::string currentOs();
std::string currentArch();
// "<os>-<arch>"
std::string currentPlatformKey();

// "2026-03-01T10:20:30Z", "2026-03-01T10:20:30.5+01:00": a full date and time with its offset.
bool isRfc3339DateTime(std::string_view text);

}  // namespace orbeka::updater
