#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orbeka {

// Maps the path of an asset URL (percent-encoded absolute file path) to a file inside `root`.
// Both sides are canonicalised first, so ".." segments and links pointing out of the folder
// cannot escape it. Nothing is returned for a missing file or anything outside `root`.
std::optional<std::filesystem::path> resolveAssetPath(const std::filesystem::path& root,
                                                      const std::string& encodedPath);

std::string percentDecode(const std::string& text);

}  // namespace orbeka
