/*
 * Checks the TCP layer over real loopback sockets: connecting, sending under a deadline and
 * listening. TcpListener plays the peer and records what each connection received, or stays silent
 * to make a send stall. The last test covers FakeTcpConnector, which keeps the sent bytes in
 * memory.
 */
#include "io/tcp.h"
#include "io/fake_tcp.h"
#include "support/tcp_listener.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orbeka::io {
namespace {

using namespace std::chrono_literals;
using testing::TcpListener;

TEST(Tcp, EveryByteReachesThePeer) {
    std::string bytes;
    // The bytes run through all 256 values, so a stop at a zero byte or any translation would
    // show.
    for (int i = 0; i < 200'000; ++i) bytes.push_back(static_cast<char>(i % 256));
    TcpListener peer;
    {
        SystemTcpConnector connector;
        auto stream = connector.connect("127.0.0.1", peer.port(), 2s);
        ASSERT_TRUE(stream.ok()) << stream.error();
        const Done sent = stream.value()->send(bytes, 5s);
        ASSERT_TRUE(sent.ok()) << sent.error();
    }
    // The peer records on its own side, so the test polls for up to 100 times 20 ms, or 2 s,
    // before judging.
    for (int i = 0; i < 100 && peer.received().empty(); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(peer.received().size(), 1u);
    EXPECT_EQ(peer.received()[0], bytes);
}

TEST(Tcp, EachResolvedAddressIsTried) {
    // "localhost" resolves to ::1 first on many systems; the peer listens on 127.0.0.1 only.
    TcpListener peer;
    auto socket = connectTcp("localhost", peer.port(), 2s);
    EXPECT_TRUE(socket.ok()) << socket.error();
}

TEST(Tcp, ConnectFailuresAreReported) {
    std::uint16_t closedPort;
    {
        TcpListener gone;
        // The listener is destroyed before the connect, which leaves a port number that nobody
        // should be listening on.
        closedPort = gone.port();
    }
    auto refused = connectTcp("127.0.0.1", closedPort, 2s);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("refused"), std::string::npos) << refused.error();

    // The .invalid domain is reserved and does not resolve.
    auto unresolved = connectTcp("no-such-host.invalid", 9100, 2s);
    ASSERT_FALSE(unresolved.ok());
    EXPECT_NE(unresolved.error().find("cannot resolve no-such-host.invalid"), std::string::npos);
}

TEST(Tcp, APeerThatStopsReadingFailsTheSendAtItsDeadline) {
    TcpListener peer(/*silent=*/true);
    auto socket = connectTcp("127.0.0.1", peer.port(), 2s);
    ASSERT_TRUE(socket.ok()) << socket.error();
    // 64 << 20 is 67,108,864 bytes, more than socket buffers usually hold, so the send has to wait
    // for a peer that does not read.
    const Done sent = sendAll(socket.value(), std::string(64 << 20, 'x'), 300ms);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), "sending timed out");
}

TEST(Tcp, ListensOnEachLoopbackAddress) {
    for (const char* address : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(address);
        auto listening = listenTcp(address, 0, 16);
        // The skip ends the whole test, so without IPv6 the localhost check below does not run.
        if (!listening.ok() && std::string(address) == "::1") GTEST_SKIP() << "no IPv6 here";
        EXPECT_TRUE(listening.ok()) << listening.error();
    }
    EXPECT_FALSE(listenTcp("localhost", 0, 16).ok());  // numeric addresses only
}

TEST(Tcp, TheTwinKeepsWhatEachPeerReceived) {
    FakeTcpConnector fake;
    fake.refuseConnect["10.0.0.9:9100"] = "Connection refused";
    auto stream = fake.connect("printer", 9100, 1s);
    ASSERT_TRUE(stream.ok());
    ASSERT_TRUE(stream.value()->send("\x1b@", 1s).ok());
    EXPECT_EQ(fake.received["printer:9100"], "\x1b@");
    EXPECT_FALSE(fake.connect("10.0.0.9", 9100, 1s).ok());
}

}  // namespace
}  // namespace orbeka::io
