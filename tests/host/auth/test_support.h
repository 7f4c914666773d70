#pragma once

// Doubles for the sign-in's outside world: a platform on loopback, a browser that follows the
// authorization URL like a real one would, and a clock moved by hand.

#include "auth/auth_services.h"
#include "auth/credential_store.h"
#include "auth/store/memory/memory_credential_store.h"
#include "io/clock.h"

#include "support/loopback_http.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orbeka::auth::testing {

// A port nobody listens on at the moment it is asked for.
inline std::uint16_t freeLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

// Whether this machine can listen on ::1 (containers and some hosts have IPv6 switched off).
inline bool hasIpv6Loopback() {
    const int s = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return bound;
}

struct Recorded {
    std::string method;
    std::string path;
    std::string query;  // raw, as sent
    std::string body;
    std::string contentType;
    std::string authorization;
};

struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
};

// The platform's OAuth endpoints on 127.0.0.1, answering what each test scripts.
class FakePlatform {
  public:
    // Builds the authorization page's redirect from the request's state and redirect URI.
    std::function<std::string(const httplib::Request&)> redirect = [](const httplib::Request& r) {
        return r.get_param_value("redirect_uri") +
               "?code=the-code&state=" + r.get_param_value("state");
    };
    Answer token{
        200,
        R"({"access_token":"tok-123","token_type":"Bearer","scope":"openid profile","expires_in":3600})"};
    Answer me{200, R"({"id":"u1","sub":"u1","name":"Léa","email":"lea@example.com"})"};
    Answer embed{200, R"({"access_token":"embed-1","company_id":"c-9"})"};

    FakePlatform() {
        server_.Get("/oauth/connect", [this](const httplib::Request& r, httplib::Response& res) {
            record(r);
            res.status = 302;
            res.set_header("Location", redirect(r));
        });
        const auto answer = [this](const Answer& a, httplib::Response& res) {
            res.status = a.status;
            res.set_content(a.body, a.contentType.c_str());
        };
        server_.Post("/oauth/connect/token",
                     [this, answer](const httplib::Request& r, httplib::Response& res) {
                         record(r);
                         answer(token, res);
                     });
        server_.Get("/oauth/connect/me",
                    [this, answer](const httplib::Request& r, httplib::Response& res) {
                        record(r);
                        answer(me, res);
                    });
        server_.Post("/oauth/connect/embed-token",
                     [this, answer](const httplib::Request& r, httplib::Response& res) {
                         record(r);
                         answer(embed, res);
                     });
        http_.start();
    }
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    std::string url() const { return http_.url(""); }

    std::vector<Recorded> requests(const std::string& path) const {
        std::lock_guard lock(mutex_);
        std::vector<Recorded> found;
        for (const auto& r : requests_)
            if (r.path == path) found.push_back(r);
        return found;
    }
    std::size_t requestCount() const {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }

  private:
    void record(const httplib::Request& r) {
        const auto question = r.target.find('?');
        std::lock_guard lock(mutex_);
        requests_.push_back(
            {r.method, r.path, question == std::string::npos ? "" : r.target.substr(question + 1),
             r.body, r.get_header_value("Content-Type"), r.get_header_value("Authorization")});
    }

    mutable std::mutex mutex_;
    std::vector<Recorded> requests_;
    // Last, so that the server stops before what its handlers use goes away.
    orbeka::testing::LoopbackHttp http_;
    httplib::Server& server_ = http_.server;
};

struct Page {
    int status = 0;  // 0: no answer
    std::string contentType;
    std::string body;
};

struct UrlParts {
    std::string host;
    int port = 80;
    std::string pathAndQuery;
};

inline UrlParts splitUrl(const std::string& url) {
    const auto hostStart = url.find("://") + 3;
    const auto pathStart = url.find('/', hostStart);
    const std::string authority = url.substr(hostStart, pathStart - hostStart);
    UrlParts parts;
    const auto colon = authority.rfind(':');
    parts.host = authority.substr(0, colon);
    if (colon != std::string::npos) parts.port = std::stoi(authority.substr(colon + 1));
    parts.pathAndQuery = pathStart == std::string::npos ? "/" : url.substr(pathStart);
    // The fake platform listens on IPv4 only; the sign-in's server on both loopback addresses.
    if (parts.host == "localhost") parts.host = "127.0.0.1";
    if (parts.host.starts_with('[') && parts.host.ends_with(']'))
        parts.host = parts.host.substr(1, parts.host.size() - 2);
    return parts;
}

inline Page get(const std::string& url) {
    const UrlParts parts = splitUrl(url);
    httplib::Client client(parts.host, parts.port);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    auto res = client.Get(parts.pathAndQuery.c_str());
    if (!res) return {};
    return {res->status, res->get_header_value("Content-Type"), res->body};
}

// The system browser as the tests script it: it runs on its own thread, like a separate
// process, so that the sign-in can answer it while it waits.
class ScriptedBrowser final : public BrowserLauncher {
  public:
    // Follows the authorization URL to the platform, then its redirect to the loopback callback.
    static Page follow(const std::string& url) {
        const UrlParts parts = splitUrl(url);
        httplib::Client platform(parts.host, parts.port);
        auto res = platform.Get(parts.pathAndQuery.c_str());
        if (!res || res->status != 302) return {};
        return get(res->get_header_value("Location"));
    }

    std::function<void(const std::string& url)> script = [this](const std::string& url) {
        callbackPage = follow(url);
    };
    std::function<void()> onLaunch;  // runs inside open(), before it returns
    std::string refuseWith;          // non-empty: open() fails with this launcher error

    Done open(const std::string& url) override {
        launchedUrl = url;
        if (onLaunch) onLaunch();
        if (!refuseWith.empty()) return fail(refuseWith);
        thread_ = std::thread([this, url] { script(url); });
        return done();
    }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    ~ScriptedBrowser() override { join(); }

    std::string launchedUrl;
    Page callbackPage;

  private:
    std::thread thread_;
};

using ManualClock = io::ManualClock;

}  // namespace orbeka::auth::testing
