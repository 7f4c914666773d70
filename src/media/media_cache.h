#pragma once

#include "core/outcome.h"
#include "core/result.h"
#include "io/http_client.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace orbeka::media {

// Larger images are refused, whether their size is declared or only found while reading.
inline constexpr std::uint64_t kMaxMediaBytes = 20ull * 1024 * 1024;

// What the UI records about a stored image.
struct CachedMedia {
    std::string localPath;
    std::string mimeType;  // the Content-Type value exactly as received
    std::uint64_t byteSize = 0;

    Json toJson() const;
};

// Total 30 s, connect 10 s.
io::HttpLimits downloadLimits();

// The file extension for a Content-Type value ("image/JPEG; charset=utf-8" -> "jpg"); absent
// for any type the cache does not store or a value holding bytes outside visible ASCII and tab.
std::optional<std::string> extensionForContentType(std::string_view value);

// Downloads `url` into `mediaRoot`/products under a name derived from the URL alone. The body is
// written to a temporary file of this call's own as it arrives and never held whole in memory.
Result<CachedMedia> cacheRemoteMedia(io::HttpClient& http, const std::filesystem::path& mediaRoot,
                                     const std::string& url,
                                     const io::HttpLimits& limits = downloadLimits(),
                                     std::stop_token cancel = {});

// Those of `paths` that are not regular files (links followed), in their order.
std::vector<std::string> missingCachedMedia(const std::vector<std::string>& paths);

// Deletes `paths`, each of which must resolve to a file inside `mediaRoot`; a path already gone
// is skipped. The first failure ends the removal.
Done removeCachedMedia(const std::filesystem::path& mediaRoot,
                       const std::vector<std::string>& paths);

// The file name of a cached image without its extension: the URL's SHA-256 in lower-case hex.
std::string mediaBaseName(std::string_view url);

}  // namespace orbeka::media
