/*
 * Exercises the TCP functions over loopback with both ends in this process. A background thread
 * accepts one connection and gathers its bytes, while the test connects to the port that was found
 * for it. Two atomic flags link the threads: one tells the background thread to stop, the other
 * tells the test that no more bytes will be gathered.
 */
#include "io/tcp.h"
#include "support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace orbeka::io {
namespace {

using namespace std::chrono_literals;

// A loopback peer made of the listening side of the same module: it takes one connection and
// keeps what arrives until the sender closes, or, `silent`, accepts and never reads.
class Peer {
  public:
    // Takes the first port from 47000 to 47199 that can be listened on. If none can, port_ stays 0
    // and listening() is false. The thread starts last because serve() uses listener_ at once.
    explicit Peer(const std::string& address = "127.0.0.1", bool silent = false) {
        for (std::uint16_t port = 47'000; port < 47'200 && !listener_.valid(); ++port) {
            auto listening = listenTcp(address, port, 8);
            if (listening.ok()) {
                listener_ = std::move(listening).value();
                port_ = port;
            }
        }
        thread_ = std::thread([this, silent] { serve(silent); });
    }
    // The flag must be set before the join, since serve() does not return until it sees it.
    ~Peer() {
        stop_ = true;
        thread_.join();
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    std::uint16_t port() const { return port_; }
    bool listening() const { return listener_.valid(); }
    // Waits (boundedly) for the sender to finish.
    std::string received() {
        // Waits at most 200 times 25 ms, five seconds. Once finished_ is set the thread no longer
        // touches data_, so it can be copied without a lock.
        for (int i = 0; i < 200 && !finished_; ++i) std::this_thread::sleep_for(25ms);
        return data_;
    }

  private:
    void serve(bool silent) {
        Socket client;
        while (!stop_ && !client.valid()) {
            auto ready = pollReadable({&listener_}, 50);
            if (!ready.ok() || ready.value()[0] == 0) continue;
            auto accepted = acceptTcp(listener_);
            // An accept can succeed and still bring no connection; client then stays invalid and
            // the loop polls again.
            if (accepted.ok() && accepted.value()) client = std::move(*accepted.value());
        }
        while (!stop_ && !silent) {
            auto ready = pollReadable({&client}, 50);
            if (!ready.ok()) break;
            if (ready.value()[0] == 0) continue;
            char buffer[65536];
            auto got = receiveSome(client, buffer, sizeof buffer);
            if (!got.ok()) break;
            if (!got.value()) continue;
            if (*got.value() == 0) break;
            data_.append(buffer, *got.value());
        }
        // The thread lingers after this until stop_ is set, which keeps client open. A silent peer
        // therefore looks like a stalled reader, not like a closed connection.
        finished_ = true;
        while (!stop_) std::this_thread::sleep_for(10ms);
    }

    Socket listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::string data_;
    std::thread thread_;
};

TEST(WindowsTcp, EveryByteReachesALoopbackPeer) {
    std::string bytes;
    // 300,000 bytes do not fit the peer's buffer of 65,536, so at least five reads must be joined
    // in the right order.
    for (int i = 0; i < 300'000; ++i) bytes.push_back(static_cast<char>(i % 256));
    Peer peer;
    ASSERT_TRUE(peer.listening());
    {
        // The stream lives in this inner block because its closing is what ends the peer's
        // reading; received() would otherwise wait out its full time.
        SystemTcpConnector connector;
        auto stream = connector.connect("127.0.0.1", peer.port(), 5s);
        ASSERT_TRUE(stream.ok()) << stream.error();
        const Done sent = stream.value()->send(bytes, 10s);
        ASSERT_TRUE(sent.ok()) << sent.error();
    }
    const std::string received = peer.received();
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(received == bytes);
}

TEST(WindowsTcp, EachResolvedAddressIsTriedInTurn) {
    // Only the addresses matter here, as each peer below listens on a port of its own.
    auto addresses = resolveTcp("localhost", 9100);
    ASSERT_TRUE(addresses.ok()) << addresses.error();
    ASSERT_FALSE(addresses.value().empty());
    std::string all;
    for (const auto& a : addresses.value()) all += a + " ";
    // Whichever the resolver puts first, a peer listening on only one of them is reached. (With
    // a hosts file naming localhost once, only that one address is tried.)
    for (const auto& address : addresses.value()) {
        SCOPED_TRACE(all + "-> " + address);
        Peer peer(address);
        if (!peer.listening()) continue;  // a family this machine lacks
        auto socket = connectTcp("localhost", peer.port(), 5s);
        EXPECT_TRUE(socket.ok()) << socket.error();
    }
}

TEST(WindowsTcp, FailuresAreReportedWithTheSystemsReason) {
    // A port that was open a moment ago and has lost its listener gives a refusal. 10061 is the
    // Winsock code for that.
    std::uint16_t closedPort;
    {
        Peer gone;
        closedPort = gone.port();
    }
    auto refused = connectTcp("127.0.0.1", closedPort, 5s);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("(os error 10061)"), std::string::npos) << refused.error();

    // The .invalid domain is reserved and never resolves.
    auto unresolved = connectTcp("no-such-host.invalid", 9100, 5s);
    ASSERT_FALSE(unresolved.ok());
    EXPECT_EQ(unresolved.error().rfind("cannot resolve no-such-host.invalid", 0), 0u);

    // Nobody else may listen on a port the callback server holds.
    Peer holder;
    int code = 0;
    auto second = listenTcp("127.0.0.1", holder.port(), 8, &code);
    EXPECT_FALSE(second.ok());
    EXPECT_EQ(code, WSAEADDRINUSE) << second.error();
}

TEST(WindowsTcp, APeerThatStopsReadingFailsTheSendAtItsDeadline) {
    Peer peer("127.0.0.1", /*silent=*/true);
    auto socket = connectTcp("127.0.0.1", peer.port(), 5s);
    ASSERT_TRUE(socket.ok()) << socket.error();
    // 64 << 20 is 67,108,864 bytes, more than the socket buffers take in while nobody reads, so
    // the send is still unfinished after 500 ms.
    const Done sent = sendAll(socket.value(), std::string(64 << 20, 'x'), 500ms);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), "sending timed out");
}

}  // namespace
}  // namespace orbeka::io
