/*
 * Sends the updater's two kinds of request through one HTTP client: a short text answer held in
 * memory, and a large file streamed to the caller's sink. Both build the request with the same
 * helper and copy their limits from the transport's own, but only the text answer has a size cap
 * here. An HTTP error status is returned as a value, not as a failure, so callers must look at it.
 */
#include "updater/update_transport.h"

namespace orbeka::updater {
namespace {

constexpr const char* kUserAgent = "orbeka-desktop-updater";

io::HttpRequest getRequest(const std::string& url, const char* accept) {
    io::HttpRequest request;
    request.url = url;
    request.headers = {{"Accept", accept}, {"User-Agent", kUserAgent}};
    return request;
}

}  // namespace

HttpUpdateTransport::HttpUpdateTransport(io::HttpClient& http)
    : HttpUpdateTransport(http, Limits()) {}

HttpUpdateTransport::HttpUpdateTransport(io::HttpClient& http, Limits limits)
    : http_(http), limits_(limits) {}

Result<FetchedText> HttpUpdateTransport::get(const std::string& url) {
    io::HttpLimits limits;
    limits.connect = limits_.connect;
    limits.total = limits_.checkTotal;
    limits.httpsOnly = !limits_.allowHttp;
    auto answer = http_.send(getRequest(url, "application/json"), limits, limits_.maxManifestBytes);
    if (!answer.ok()) {
        // Matched by exact text: if the client words this error differently, its own message is
        // passed on instead.
        if (answer.error() == "response body too large")
            return fail("the update response is too large");
        return fail(answer.error());
    }
    return FetchedText{answer.value().status, std::move(answer.value().body)};
}

Result<int> HttpUpdateTransport::download(const std::string& url, const ChunkSink& sink) {
    io::HttpLimits limits;
    limits.connect = limits_.connect;
    limits.total = limits_.downloadTotal;
    limits.stallBytesPerSecond = limits_.stallBytesPerSecond;
    limits.stallTime = limits_.stallTime;
    limits.httpsOnly = !limits_.allowHttp;
    std::optional<std::uint64_t> announced;
    const io::Streamed streamed = http_.stream(
        getRequest(url, "application/octet-stream"), limits,
        // An error page is no installer: only its status is reported.
        [&](const io::HttpHead& head) {
            announced = head.contentLength;
            // Returning false for, say, 404 ends the stream as ByHead, and 404 is what the caller
            // gets.
            return head.status >= 200 && head.status <= 299;
        },
        [&](std::string_view chunk) { return sink(chunk, announced); });
    switch (streamed.stop) {
        case io::Streamed::Stop::Failed:
            return fail(streamed.error);
        case io::Streamed::Stop::BySink:
            return fail("the download was stopped");
        case io::Streamed::Stop::ByHead:
        case io::Streamed::Stop::Completed:
            break;
    }
    // Both outcomes that reach this point rely on a head having been received.
    return streamed.head->status;
}

}  // namespace orbeka::updater
