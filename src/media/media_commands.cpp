/*
 * Binds three command names to the media cache functions. Each handler is wrapped by onWorker with
 * an interruption text, unpacks its JSON arguments, calls the cache and turns the result into an
 * Outcome. Only the download receives the executor's stop token.
 */
#include "media/media_commands.h"

#include <string>
#include <vector>

namespace orbeka::media {

namespace {

constexpr const char* kCacheInterrupted = "Tâche média interrompue: ";
constexpr const char* kCheckInterrupted = "Vérification média interrompue: ";
constexpr const char* kCleanInterrupted = "Nettoyage média interrompu: ";

}  // namespace

void registerMediaCommands(Registry& registry, Executor& executor, MediaServices services) {
    // A download under way when the application closes ends at once.
    const std::stop_token closing = executor.stopToken();
    const ArgSpec paths{"paths", ArgType::StringArray};
    // The closure holds its own copy of `services`, but the HTTP client inside stays a reference,
    // so the client has to live as long as the handler.
    registry.add("cache_remote_media", {{"url", ArgType::String}},
                 onWorker(executor, kCacheInterrupted, [services, closing](const Json& args) {
                     const Result<CachedMedia> cached = cacheRemoteMedia(
                         services.http, services.mediaRoot, args.at("url").get<std::string>(),
                         services.limits, closing);
                     return cached.ok() ? Outcome::ok(cached.value().toJson())
                                        : Outcome::fail(cached.error());
                 }));
    registry.add("missing_cached_media", {paths},
                 onWorker(executor, kCheckInterrupted, [](const Json& args) {
                     // Missing files are the answer here, not an error, so this handler has no
                     // failure branch.
                     return Outcome::ok(
                         missingCachedMedia(args.at("paths").get<std::vector<std::string>>()));
                 }));
    registry.add("remove_cached_media", {paths},
                 onWorker(executor, kCleanInterrupted, [services](const Json& args) {
                     const Done removed = removeCachedMedia(
                         services.mediaRoot, args.at("paths").get<std::vector<std::string>>());
                     // A failure may come after earlier paths were already deleted, since removal
                     // ends at the first one.
                     return removed.ok() ? Outcome::ok() : Outcome::fail(removed.error());
                 }));
}

}  // namespace orbeka::media
