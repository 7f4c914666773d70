#pragma once

#include "io/http_client.h"
#include "media/media_cache.h"

#include "core/executor.h"
#include "core/registry.h"

#include <filesystem>

namespace orbeka::media {

struct MediaServices {
    io::HttpClient& http;
    std::filesystem::path mediaRoot;
    io::HttpLimits limits = downloadLimits();
};

// Implements cache_remote_media, missing_cached_media and remove_cached_media on `registry`,
// each running on `executor`. `services.http` must outlive the registry.
void registerMediaCommands(Registry& registry, Executor& executor, MediaServices services);

}  // namespace orbeka::media
