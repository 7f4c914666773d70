#pragma once

#include "core/result.h"
#include "io/http_client.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orbeka::updater {

// Whether this build may fetch its feed over plain http from a loopback host: on for a
// development build whose feed is the simulator on this machine, off for release builds.
#if defined(ORBEKA_UPDATE_LOOPBACK_HTTP) && ORBEKA_UPDATE_LOOPBACK_HTTP
inline constexpr bool kLoopbackHttpByDefault = true;
#else
inline constexpr bool kLoopbackHttpByDefault = false;
#endif

struct FetchedText {
    int status = 0;
    std::string body;
};

// Receives the body of a successful download piece by piece, with the announced size when the
// server gave one. Returning false stops the transfer.
using ChunkSink =
    std::function<bool(std::string_view chunk, std::optional<std::uint64_t> contentLength)>;

// Blocking HTTP GETs for worker threads. A failure is a transport failure (no connection,
// time-out, TLS, a sink that stopped); any status the server answers is a response.
class UpdateTransport {
  public:
    virtual ~UpdateTransport() = default;
    // A small body (the release manifest).
    virtual Result<FetchedText> get(const std::string& url) = 0;
    // The body goes to `sink` only for a 2xx answer; the answer's status is returned.
    virtual Result<int> download(const std::string& url, const ChunkSink& sink) = 0;
};

// The release feed and installers over the host's HTTP client; redirects followed, https only
// unless the build allows loopback http (see Limits::allowHttp).
class HttpUpdateTransport final : public UpdateTransport {
  public:
    struct Limits {
        std::chrono::milliseconds connect{10'000};
        std::chrono::milliseconds checkTotal{30'000};
        std::size_t maxManifestBytes = 1 << 20;
        std::chrono::milliseconds downloadTotal{30 * 60'000};
        // A download slower than this many bytes per second for `stallTime` is abandoned.
        long stallBytesPerSecond = 1024;
        std::chrono::seconds stallTime{60};
        // Plain http (and redirects to it) only when the build allows loopback http; the
        // updater itself refuses every http URL that is not a loopback one.
        bool allowHttp = kLoopbackHttpByDefault;
    };

    explicit HttpUpdateTransport(io::HttpClient& http);
    HttpUpdateTransport(io::HttpClient& http, Limits limits);

    Result<FetchedText> get(const std::string& url) override;
    Result<int> download(const std::string& url, const ChunkSink& sink) override;

  private:
    io::HttpClient& http_;
    Limits limits_;
};

}  // namespace orbeka::updater
