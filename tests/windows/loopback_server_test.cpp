/*
 * Runs a real loopback server against a small HTTP client in the same process. A free port is
 * found first, the server is opened on the IPv4 and IPv6 loopback addresses, and a second thread
 * plays the browser while the test thread waits for the request and answers it. The waits share
 * one far deadline and one stop source.
 */
#include "auth/loopback_server.h"
#include "io/clock.h"
#include "io/tcp.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stop_token>
#include <string>

namespace orbeka::auth {
namespace {

using namespace std::chrono_literals;

// The address keeps port 0, so bind lets the system pick an unused port and getsockname reads it
// back. The socket is closed before the return, because the server could not bind the number
// otherwise. WSAStartup comes first since no socket can be made before it.
std::uint16_t freeLoopbackPort() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::closesocket(s);
    return ntohs(address.sin_port);
}

// What a browser following the redirect gets back: the whole response, once the server closes.
std::string fetch(const std::string& host, std::uint16_t port, const std::string& target) {
    auto socket = io::connectTcp(host, port, 5s);
    if (!socket.ok()) return "connect: " + socket.error();
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
    if (auto sent = io::sendAll(socket.value(), request, 5s); !sent.ok()) return sent.error();
    std::string response;
    // The turn count bounds the loop, so a server that never closes the connection fails the test
    // instead of hanging it.
    for (int i = 0; i < 200; ++i) {
        auto ready = io::pollReadable({&socket.value()}, 50);
        if (!ready.ok()) break;
        if (ready.value()[0] == 0) continue;
        char buffer[4096];
        auto got = io::receiveSome(socket.value(), buffer, sizeof buffer);
        // Zero bytes mean that the server closed, which ends the response. An empty optional means
        // that nothing could be read yet, so the loop polls again.
        if (!got.ok() || (got.value() && *got.value() == 0)) break;
        if (got.value()) response.append(buffer, *got.value());
    }
    return response;
}

TEST(WindowsLoopbackServer, TheCallbackArrivesOnEitherAddressAndIsAnswered) {
    const std::uint16_t port = freeLoopbackPort();
    auto opened = LoopbackServer::open({"127.0.0.1", "::1"}, port, 128);
    ASSERT_TRUE(opened.ok()) << opened.error();
    LoopbackServer& server = *opened.value();
    io::SystemClock clock;
    std::stop_source cancel;
    const auto deadline = clock.steadyNow() + 1h;  // only the cancellation ends the last wait

    for (const char* host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        auto page = std::async(std::launch::async,
                               [&] { return fetch(host, port, "/callback?code=abc&state=x"); });
        auto waited = server.waitForRequest(clock, deadline, cancel.get_token());
        ASSERT_TRUE(waited.ok() && waited.value());
        EXPECT_EQ(waited.value()->target(), "/callback?code=abc&state=x");
        waited.value()->answer(200, "text/html; charset=UTF-8", "Connexion réussie");
        const std::string response = page.get();
        // Searching backwards from position 0 can match only at the very start of the response.
        EXPECT_EQ(response.rfind("HTTP/1.1 200", 0), 0u) << response;
        EXPECT_NE(response.find("\r\n\r\nConnexion réussie"), std::string::npos) << response;
    }

    // Nobody else may take the port on either address while the sign-in waits.
    auto second = LoopbackServer::open({"127.0.0.1"}, port, 128);
    EXPECT_FALSE(second.ok());

    // The stop may come before or after this thread enters its wait. Either way the wait must end
    // as a success that holds no request.
    auto waiting = std::async(std::launch::async, [&] {
        return server.waitForRequest(clock, deadline, cancel.get_token());
    });
    cancel.request_stop();
    auto ended = waiting.get();
    ASSERT_TRUE(ended.ok());
    EXPECT_FALSE(ended.value().has_value());
}

}  // namespace
}  // namespace orbeka::auth
