#pragma once

#include "result.h"

#include <chrono>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace orbeka::auth {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;        // sent for POST, possibly empty
    std::stop_token cancel;  // once requested, the request ends at once as a transport failure
};

struct HttpResponse {
    int status = 0;
    std::string body;
};

// Blocking HTTP for worker threads. A failure is a transport failure (no connection, time-out,
// TLS); any status the server answers is a response.
class HttpClient {
  public:
    virtual ~HttpClient() = default;
    virtual Result<HttpResponse> send(const HttpRequest& request) = 0;
};

// libcurl, one easy handle per request.
class CurlHttpClient final : public HttpClient {
  public:
    struct Limits {
        std::chrono::milliseconds connect{10'000};
        std::chrono::milliseconds total{30'000};
        long maxBodyBytes = 8L * 1024 * 1024;
    };

    CurlHttpClient();
    explicit CurlHttpClient(Limits limits);
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    Result<HttpResponse> send(const HttpRequest& request) override;

  private:
    Limits limits_;
};

// "404 Not Found"; a status without a standard phrase reads "599 <unknown status code>".
std::string httpStatusText(int status);

}  // namespace orbeka::auth
