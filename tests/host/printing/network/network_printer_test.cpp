/*
 * Sends print data to real sockets on the loopback interface and checks what arrives, which
 * address is used and how failures are worded. A listener collects what each connection sent, and
 * the tests read it back once the connection has ended. Since arrival is not synchronous with the
 * print call, they wait for it instead of reading at once.
 */
#include "printing/network/network_printer.h"
#include "support/tcp_listener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace orbeka;
using namespace orbeka::printing;
using namespace std::chrono_literals;
using orbeka::testing::TcpListener;

namespace {

// What the listener's connections sent, once `count` of them have ended (bounded wait).
std::vector<std::string> receivedBy(TcpListener& listener, std::size_t count) {
    // Waits at most 200 × 10 ms, about 2 seconds. On a timeout it returns what there is, so the
    // caller's comparison fails and shows the difference.
    for (int i = 0; i < 200 && listener.received().size() < count; ++i)
        std::this_thread::sleep_for(10ms);
    return listener.received();
}

// A loopback port nobody listens on: bound, then closed.
std::uint16_t closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which makes bind pick a free one; getsockname then
    // reads back which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The socket API stores the port in network byte order.
    return ntohs(address.sin_port);
}

// Searching backwards from position 0 can only match at the very start, so the rest of the text is
// not scanned.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

TEST(PrintOverTcp, DeliversEveryByteUnchangedAndCloses) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    const std::string big(100'000, '\x1b');
    struct Case {
        const char* label;
        std::string host, data;
    };
    const Case cases[] = {
        {"every byte value", "127.0.0.1", all},
        {"larger than one write", "127.0.0.1", big},
        {"nothing: connects and closes", "127.0.0.1", ""},
        {"a name", "localhost", all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TcpListener listener;
        const Done printed = printOverTcp(c.host, listener.port(), c.data);
        ASSERT_TRUE(printed.ok()) << printed.error();
        // Waiting for one ended connection also proves that the print closed its socket. For empty
        // data the expected list still has one entry, an empty string.
        EXPECT_EQ(receivedBy(listener, 1), std::vector<std::string>{c.data});
    }
}

// "localhost" where ::1 comes first and the printer listens on IPv4 only: the refused address
// must not end the print. 127.0.0.2 is loopback too, refused by a listener on 127.0.0.1.
TEST(PrintOverTcp, TriesEachAddressInTurn) {
    TcpListener listener;
    const Done printed = printToAddresses({"127.0.0.2", "::1", "127.0.0.1"}, listener.port(), "ok");
    ASSERT_TRUE(printed.ok()) << printed.error();
    EXPECT_EQ(receivedBy(listener, 1), std::vector<std::string>{"ok"});

    // With no address there is nothing to connect to, and this gets a message of its own rather
    // than a connection error.
    const Done none = printToAddresses({}, listener.port(), "ok");
    EXPECT_EQ(none.ok() ? "" : none.error(), "Adresse imprimante introuvable.");
    // When each address refuses, the error carries the system's reason; 111 is ECONNREFUSED on
    // Linux.
    const Done allRefused = printToAddresses({"127.0.0.2", "127.0.0.3"}, closedPort(), "ok");
    EXPECT_EQ(allRefused.ok() ? "" : allRefused.error(),
              "Connexion imprimante impossible: Connection refused (os error 111)");
}

TEST(PrintOverTcp, FailuresCarryTheirStepsPrefix) {
    const Done refused = printOverTcp("127.0.0.1", closedPort(), "x");
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(startsWith(refused.error(), "Connexion imprimante impossible: "))
        << refused.error();
    // The prefix alone is not enough: a reason has to follow it.
    EXPECT_GT(refused.error().size(), std::string("Connexion imprimante impossible: ").size());

    // The .invalid domain is reserved and does not resolve, so this fails at the lookup, before
    // any connection.
    const Done unknown = printOverTcp("no-such-printer.invalid", 9100, "x");
    ASSERT_FALSE(unknown.ok());
    EXPECT_TRUE(startsWith(unknown.error(), "Adresse imprimante invalide: ")) << unknown.error();
}

TEST(PrintOverTcp, APrinterThatStopsReadingFailsAtTheSendDeadline) {
    TcpListener stalled(/*silent=*/true);
    const std::string lots(64 << 20, 'x');  // far more than both sides' buffers hold
    // The second limit is the one for sending: the connection succeeds, then the 64 MiB cannot
    // drain and the print stops after 300 ms.
    const Done sent = printOverTcp("127.0.0.1", stalled.port(), lots, {5s, 300ms});
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), "Envoi de l'impression impossible: sending timed out");
}
