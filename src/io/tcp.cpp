/*
 * Gives callers plain calls with a time limit on top of non-blocking sockets, leaving the
 * differences between systems to the platform functions. Connecting and sending turn their limit
 * into one end time and wait against it in waitReady, so several addresses or partial sends share
 * it. On the serving side, listenTcp makes the socket, pollReadable waits, and acceptTcp and
 * receiveSome then take what is there without blocking. A Socket owns its handle throughout, so an
 * early return closes it.
 */
#include "io/tcp.h"

#include "io/tcp_platform.h"

#include <algorithm>
#include <memory>

namespace orbeka::io {
namespace {

using Clock = std::chrono::steady_clock;
using namespace platform;

int millisLeft(Clock::time_point until) {
    // The cast drops fractions, so 0.6 ms left becomes 0 and the poll merely looks. A passed end
    // time also gives 0, because a negative value would make poll wait forever. The cap of 1 << 30
    // ms, about 12 days, keeps the result within int.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

// Waits until the socket is ready for `events` or the time is up; false on time-out.
bool waitReady(Socket::Native s, short events, Clock::time_point until) {
    for (;;) {
        PollEntry entry{};
        entry.fd = s;
        entry.events = events;
        // Computed anew on each round, so a wait broken off by a signal goes on with the time that
        // remains.
        const int left = millisLeft(until);
        const int ready = pollOne(entry, left);
        if (ready > 0) return true;
        // An error with no time left counts as a time-out too, which stops repeated interruptions
        // from keeping the loop alive.
        if (ready == 0 || left == 0) return false;
        if (!wouldBlock(lastCode())) return true;  // let the next call report the error
    }
}

std::string peerName(const std::string& host, std::uint16_t port) {
    return host + ":" + std::to_string(port);
}

// The addresses of `host` for a stream connection to `port`; the caller frees them.
Result<addrinfo*> lookUp(const std::string& host, std::uint16_t port) {
    startSockets();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver may list the same address once per type, and each would
    // be tried in turn.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); error != 0)
        return fail("cannot resolve " + host + ": " + gai_strerror(error));
    return found;
}

class SocketStream final : public TcpStream {
  public:
    explicit SocketStream(Socket socket) : socket_(std::move(socket)) {}
    Done send(std::string_view bytes, std::chrono::milliseconds deadline) override {
        return sendAll(socket_, bytes, deadline);
    }

  private:
    Socket socket_;
};

}  // namespace

// The value failed socket calls return on both systems (on Windows the unsigned type makes it all
// ones), so valid() can judge the result of openSocket or acceptOne directly.
const Socket::Native Socket::kNone = static_cast<Socket::Native>(-1);

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        close();
        native_ = std::exchange(other.native_, kNone);
    }
    return *this;
}

void Socket::close() {
    // Makes a second close harmless: the system may already have given the same number to another
    // socket.
    if (native_ == kNone) return;
    closeSocket(native_);
    native_ = kNone;
}

std::string lastSocketError() { return codeText(lastCode()); }

Result<std::vector<std::string>> resolveTcp(const std::string& host, std::uint16_t port) {
    auto looked = lookUp(host, port);
    if (!looked.ok()) return fail(looked.error());
    addrinfo* found = looked.value();
    std::vector<std::string> addresses;
    for (addrinfo* a = found; a; a = a->ai_next) {
        char text[NI_MAXHOST] = {};
        // NI_NUMERICHOST prevents a reverse lookup of the name. An address that cannot be written
        // as text is left out.
        if (::getnameinfo(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen), text, sizeof text,
                          nullptr, 0, NI_NUMERICHOST) == 0)
            addresses.emplace_back(text);
    }
    ::freeaddrinfo(found);
    return addresses;
}

Result<Socket> connectTcp(const std::string& host, std::uint16_t port,
                          std::chrono::milliseconds deadline) {
    // Taken before the lookup, so time spent resolving is deducted from what the addresses share.
    const auto until = Clock::now() + deadline;
    auto looked = lookUp(host, port);
    if (!looked.ok()) return fail(looked.error());
    addrinfo* found = looked.value();
    // Overwritten by each address that fails, so the caller sees the reason of the last one tried.
    std::string lastError = "no address for " + host;
    for (addrinfo* a = found; a; a = a->ai_next) {
        Socket socket(openSocket(a->ai_family));
        if (!socket.valid()) {
            lastError = lastSocketError();
            continue;
        }
        // Must come before connect, which would otherwise block for the system's own time-out
        // instead of ours.
        setNonBlocking(socket.native());
        if (::connect(socket.native(), a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
            if (!inProgress(lastCode())) {
                lastError = lastSocketError();
                continue;
            }
            if (!waitReady(socket.native(), POLLOUT, until)) {
                lastError = "connection to " + peerName(host, port) + " timed out";
                break;  // the time is spent: no other address gets a chance
            }
            // Writable only means that the attempt has ended. SO_ERROR tells how: a refused
            // connection also polls as ready, but leaves a non-zero code here, and the next
            // address is tried.
            int code = 0;
            socklen_t length = sizeof code;
            ::getsockopt(socket.native(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code),
                         &length);
            if (code != 0) {
                lastError = codeText(code);
                continue;
            }
        }
        ::freeaddrinfo(found);
        return socket;
    }
    ::freeaddrinfo(found);
    return fail(lastError);
}

Done sendAll(Socket& socket, std::string_view bytes, std::chrono::milliseconds deadline) {
    const auto until = Clock::now() + deadline;
    while (!bytes.empty()) {
        // The length goes through int, hence the cap: 3 GiB takes at least three calls. A call may
        // also accept less than offered, and the loop continues with the rest.
        const auto sent =
            ::send(socket.native(), bytes.data(),
                   static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30)), kSendFlags);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        // Part of the bytes may have gone out by now, so a failure does not mean that the peer
        // received nothing.
        if (sent < 0 && !wouldBlock(lastCode())) return fail(lastSocketError());
        if (!waitReady(socket.native(), POLLOUT, until)) return fail("sending timed out");
    }
    return done();
}

Result<Socket> listenTcp(const std::string& address, std::uint16_t port, int backlog,
                         int* errorCode) {
    startSockets();
    const auto failure = [errorCode] {
        // Read first, before building the text or closing the socket can change the thread's last
        // error.
        const int code = lastCode();
        if (errorCode) *errorCode = code;
        return fail(codeText(code));
    };
    // Large enough for either family; the address is parsed straight into it, first as IPv4 and
    // then as IPv6.
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        ::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
               ::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        family = AF_INET6;
        length = sizeof(sockaddr_in6);
    } else {
        // No system call failed here, so `errorCode` stays as the caller set it.
        return fail("not a numeric address: " + address);
    }
    Socket socket(openSocket(family));
    if (!socket.valid()) return failure();
    if (family == AF_INET6) {
        // The IPv4 side is a socket of its own; this one keeps to IPv6.
        const int only = 1;
        ::setsockopt(socket.native(), IPPROTO_IPV6, IPV6_V6ONLY,
                     reinterpret_cast<const char*>(&only), sizeof only);
    }
    // Has to precede bind, since the option governs how the port is claimed.
    preventOthersBinding(socket.native());
    if (::bind(socket.native(), reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::listen(socket.native(), backlog) != 0)
        return failure();
    // A connection can vanish between the poll and the accept; a blocking listener would then hang
    // in acceptTcp.
    setNonBlocking(socket.native());
    return socket;
}

Result<std::optional<Socket>> acceptTcp(const Socket& listener) {
    Socket accepted(acceptOne(listener.native()));
    if (!accepted.valid()) {
        if (acceptTransient(lastCode())) return std::optional<Socket>();
        return fail(lastSocketError());
    }
    prepareAccepted(accepted.native());
    // Set explicitly because whether an accepted socket inherits this mode from its listener
    // differs between systems.
    setNonBlocking(accepted.native());
    return std::optional<Socket>(std::move(accepted));
}

Result<std::vector<short>> pollReadable(const std::vector<const Socket*>& sockets, int millis) {
    std::vector<PollEntry> entries(sockets.size());
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        entries[i].fd = sockets[i]->native();
        entries[i].events = POLLIN;
    }
    std::vector<short> events(sockets.size(), 0);
    const int ready = pollMany(entries.data(), entries.size(), millis);
    if (ready < 0) {
        // An interrupted wait looks like a time-out: all events are 0 and the caller may simply
        // poll again.
        if (wouldBlock(lastCode())) return events;
        return fail(lastSocketError());
    }
    for (std::size_t i = 0; i < sockets.size(); ++i) events[i] = entries[i].revents;
    return events;
}

Result<std::optional<std::size_t>> receiveSome(const Socket& socket, char* buffer,
                                               std::size_t size) {
    const auto received =
        ::recv(socket.native(), buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
    // Zero bytes means the end of the stream only if `size` is above 0; an empty buffer would give
    // the same answer.
    if (received >= 0) return std::optional<std::size_t>(static_cast<std::size_t>(received));
    if (wouldBlock(lastCode())) return std::optional<std::size_t>();
    return fail(lastSocketError());
}

void shutdownSend(const Socket& socket) { shutdownWrite(socket.native()); }

bool isAddressUnavailable(int errorCode) { return missingAddress(errorCode); }

Result<std::unique_ptr<TcpStream>> SystemTcpConnector::connect(const std::string& host,
                                                               std::uint16_t port,
                                                               std::chrono::milliseconds deadline) {
    auto socket = connectTcp(host, port, deadline);
    if (!socket.ok()) return fail(socket.error());
    return std::unique_ptr<TcpStream>(std::make_unique<SocketStream>(std::move(socket).value()));
}

}  // namespace orbeka::io
