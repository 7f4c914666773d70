#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orbeka {

enum class PathStyle { Posix, Windows };

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

// The file path named by the path of an asset URL ("/" followed by the percent-encoded absolute
// file path), when it is a plain absolute path below `root`: no "." or ".." segment, no device,
// drive-relative or root-relative form, no other drive or UNC share than the root's, in clear
// or percent-encoded. Pure text: nothing is asked of the file system, which on Windows would
// open an SMB connection (and hand over the user's NTLM hash) for a UNC path.
std::optional<std::string> assetFilePath(std::string_view root, std::string_view urlPath,
                                         PathStyle style);

// The image behind an asset URL path: the text check above first, then both sides
// canonicalised so that no link inside the folder leads out of it. Nothing is returned for a
// missing file, a folder, anything outside `root` or a file that is not one of the images the
// media cache stores.
std::optional<std::filesystem::path> resolveAssetPath(const std::filesystem::path& root,
                                                      const std::string& urlPath);

// The content type served for an image of the media cache, by its extension; empty for any
// other file. SVG is not among them: the cache never stores it, and it can carry script.
std::string assetImageType(const std::filesystem::path& file);

std::string percentDecode(std::string_view text);

}  // namespace orbeka
