/*
 * Checks that LoopbackServer opens a port on all the requested addresses the machine has, or not
 * at all, and that an open server takes requests from either one. The first test holds an address
 * with an Occupied socket, then compares the outcome of open with a table. The second plays the
 * browser on another thread while the test thread waits and answers, then cancels a wait for which
 * no request comes.
 */
#include "auth/loopback_server.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <future>

namespace orbeka::auth {
namespace {

using namespace std::chrono_literals;

// A socket listening on host:port, as another program would hold it.
class Occupied {
  public:
    // Throws nothing when the address cannot be taken: the outcome shows only in bound(), which a
    // test must check before it relies on the address being held.
    Occupied(const std::string& host, std::uint16_t port) {
        const bool v6 = host.find(':') != std::string::npos;
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (v6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(port);
            inet_pton(AF_INET6, host.c_str(), &a->sin6_addr);
            int only = 1;
            setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
            length = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&storage);
            a->sin_family = AF_INET;
            a->sin_port = htons(port);
            inet_pton(AF_INET, host.c_str(), &a->sin_addr);
            length = sizeof *a;
        }
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&storage), length) == 0 &&
                 ::listen(fd_, 1) == 0;
    }
    ~Occupied() { ::close(fd_); }
    bool bound() const { return bound_; }

  private:
    int fd_ = -1;
    bool bound_ = false;
};

class LoopbackServerTest : public ::testing::Test {
  protected:
    std::uint16_t port = testing::freeLoopbackPort();
    io::SystemClock clock;
};

TEST_F(LoopbackServerTest, WhichAddressesMustOpen) {
    if (!testing::hasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
    struct Case {
        std::string name;
        std::vector<std::string> hosts;
        std::string occupied;  // held by another program
        bool opens;
    };
    const std::vector<Case> cases = {
        {"both loopback addresses", {"127.0.0.1", "::1"}, "", true},
        // Whoever holds the other address would receive the browser's redirect.
        {"::1 held by another program", {"127.0.0.1", "::1"}, "::1", false},
        {"127.0.0.1 held by another program", {"127.0.0.1", "::1"}, "127.0.0.1", false},
        // As on a machine without IPv6: the address it lacks is left out.
        {"an address the machine lacks", {"127.0.0.1", "2001:db8::1"}, "", true},
        {"no address the machine has", {"2001:db8::1"}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before opened and so destroyed after it: the address stays held for as long as
        // this case's server result exists, and the port is free again for the next case.
        std::optional<Occupied> other;
        if (!c.occupied.empty()) {
            other.emplace(c.occupied, port);
            // Had the bind failed, the case would say nothing about an address that is held.
            ASSERT_TRUE(other->bound());
        }
        auto opened = LoopbackServer::open(c.hosts, port, 16);
        EXPECT_EQ(opened.ok(), c.opens) << (opened.ok() ? "" : opened.error());
    }
}

TEST_F(LoopbackServerTest, RequestsArriveOnEitherAddressAndCancelEndsTheWait) {
    auto opened = LoopbackServer::open({"127.0.0.1", "::1"}, port, 16);
    ASSERT_TRUE(opened.ok()) << opened.error();
    LoopbackServer& server = *opened.value();
    std::stop_source cancel;
    // Far enough that only the cancellation can end the last wait.
    const auto deadline = clock.steadyNow() + 1h;

    std::vector<std::string> hosts = {"127.0.0.1"};
    // A URL needs brackets around an IPv6 address, or its colons would run into the one before the
    // port.
    if (testing::hasIpv6Loopback()) hosts.push_back("[::1]");
    for (const auto& host : hosts) {
        SCOPED_TRACE(host);
        // The client blocks until it is answered, so it needs its own thread, and answer must come
        // before page.get().
        auto page = std::async(std::launch::async, [&] {
            return testing::get("http://" + host + ":" + std::to_string(port) + "/callback?x=1");
        });
        auto waited = server.waitForRequest(clock, deadline, cancel.get_token());
        ASSERT_TRUE(waited.ok() && waited.value());
        EXPECT_EQ(waited.value()->target(), "/callback?x=1");
        waited.value()->answer(400, "text/plain; charset=UTF-8", "Bad request");
        EXPECT_EQ(page.get().status, 400);
    }

    auto waiting = std::async(std::launch::async, [&] {
        return server.waitForRequest(clock, deadline, cancel.get_token());
    });
    // This may run before or after the other thread starts to wait; a stop request stays set, so
    // the wait must end in both orders.
    cancel.request_stop();
    auto waited = waiting.get();
    // A cancelled wait is a success that holds no request, not an error.
    ASSERT_TRUE(waited.ok());
    EXPECT_FALSE(waited.value().has_value());
}

}  // namespace
}  // namespace orbeka::auth
