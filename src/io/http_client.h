#pragma once

#include "core/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbeka::io {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;        // sent for POST, possibly empty
    std::stop_token cancel;  // once requested, the request ends at once as a transport failure
};

struct HttpLimits {
    std::chrono::milliseconds connect{10'000};
    // The whole exchange: connection, headers and body.
    std::chrono::milliseconds total{30'000};
    // A body slower than this many bytes per second for `stallTime` is abandoned (0: never).
    long stallBytesPerSecond = 0;
    std::chrono::seconds stallTime{60};
    // Plain http refused, redirects included (a release feed outside development).
    bool httpsOnly = false;
};

struct HttpResponse {
    int status = 0;
    std::string body;
    std::optional<std::string> contentType;  // as received; absent when the answer had none
};

// The status line and headers of the final answer (after any redirect).
struct HttpHead {
    int status = 0;
    std::optional<std::uint64_t> contentLength;
    std::optional<std::string> contentType;
};

// Decides, once the head has arrived and before any of the body is taken, whether to read on.
using HeadCheck = std::function<bool(const HttpHead&)>;
// Takes the body piece by piece; returning false stops the transfer.
using ChunkSink = std::function<bool(std::string_view chunk)>;

struct Streamed {
    enum class Stop { Completed, ByHead, BySink, Failed };
    Stop stop = Stop::Completed;
    std::optional<HttpHead> head;  // absent when the transfer failed before the head arrived
    std::uint64_t bodyBytes = 0;   // bytes handed to the sink
    std::string error;             // the transport's description when stop is Failed
};

// Blocking HTTP for worker threads. A failure is a transport failure (no connection, time-out,
// TLS); any status the server answers is a response. Only http and https are ever used; plain
// reads follow redirects, a POST never does (a token request is never re-sent elsewhere).
class HttpClient {
  public:
    virtual ~HttpClient() = default;
    // A whole answer kept in memory, at most `maxBodyBytes` of it.
    virtual Result<HttpResponse> send(const HttpRequest& request, const HttpLimits& limits = {},
                                      std::size_t maxBodyBytes = 8 << 20) = 0;
    // The body handed on as it arrives, for answers too large to hold.
    virtual Streamed stream(const HttpRequest& request, const HttpLimits& limits,
                            const HeadCheck& head, const ChunkSink& sink) = 0;
};

// libcurl, one easy handle per request; the library is initialised once per process.
class CurlHttpClient final : public HttpClient {
  public:
    CurlHttpClient();
    Result<HttpResponse> send(const HttpRequest& request, const HttpLimits& limits = {},
                              std::size_t maxBodyBytes = 8 << 20) override;
    Streamed stream(const HttpRequest& request, const HttpLimits& limits, const HeadCheck& head,
                    const ChunkSink& sink) override;
};

// "404 Not Found"; a status without a standard phrase reads "599 <unknown status code>".
std::string httpStatusText(int status);
// "Not Found"; empty for a status without a standard phrase.
std::string_view httpReasonPhrase(int status);

}  // namespace orbeka::io
