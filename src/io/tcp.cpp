#include "io/tcp.h"

#include <cstring>
#include <thread>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace orbeka::io {
namespace {

using Clock = std::chrono::steady_clock;

#if defined(_WIN32)
using PollEntry = WSAPOLLFD;
int pollOne(PollEntry& entry, int millis) { return WSAPoll(&entry, 1, millis); }
int lastCode() { return WSAGetLastError(); }
bool inProgress(int code) { return code == WSAEWOULDBLOCK || code == WSAEINPROGRESS; }
bool wouldBlock(int code) { return code == WSAEWOULDBLOCK || code == WSAEINTR; }
// A connection that went away before it was accepted is no failure of the listener.
bool acceptTransient(int code) {
    return wouldBlock(code) || code == WSAECONNRESET || code == WSAECONNABORTED;
}
bool missingAddress(int code) {
    return code == WSAEADDRNOTAVAIL || code == WSAEAFNOSUPPORT || code == WSAEPFNOSUPPORT;
}
int pollMany(PollEntry* entries, std::size_t count, int millis) {
    return WSAPoll(entries, static_cast<ULONG>(count), millis);
}
Socket::Native acceptOne(Socket::Native listener) { return ::accept(listener, nullptr, nullptr); }
void preventOthersBinding(Socket::Native s) {
    BOOL exclusive = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
}
void shutdownWrite(Socket::Native s) { ::shutdown(s, SD_SEND); }
void setNonBlocking(Socket::Native s) {
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
}
Socket::Native openSocket(int family) {
    return WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}
constexpr int kSendFlags = 0;
std::string codeText(int code) {
    char* raw = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&raw), 0, nullptr);
    std::string text = length > 0 ? std::string(raw, length) : "socket error";
    if (raw) LocalFree(raw);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text + " (os error " + std::to_string(code) + ")";
}
struct WinsockStarted {
    WinsockStarted() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
};
void startSockets() { static WinsockStarted started; }
#else
using PollEntry = pollfd;
int pollOne(PollEntry& entry, int millis) { return ::poll(&entry, 1, millis); }
int lastCode() { return errno; }
bool inProgress(int code) { return code == EINPROGRESS || code == EINTR; }
bool wouldBlock(int code) { return code == EAGAIN || code == EWOULDBLOCK || code == EINTR; }
// A connection that went away before it was accepted is no failure of the listener.
bool acceptTransient(int code) {
    return wouldBlock(code) || code == ECONNABORTED || code == EPROTO;
}
bool missingAddress(int code) {
    return code == EADDRNOTAVAIL || code == EAFNOSUPPORT || code == EPFNOSUPPORT;
}
int pollMany(PollEntry* entries, std::size_t count, int millis) {
    return ::poll(entries, static_cast<nfds_t>(count), millis);
}
void setNonBlocking(Socket::Native s) { ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK); }
// Sockets must not leak into the children we start (a browser launcher), which could keep a
// port bound after we closed it.
[[maybe_unused]] void closeOnExec(Socket::Native s) {
    if (s >= 0) ::fcntl(s, F_SETFD, ::fcntl(s, F_GETFD) | FD_CLOEXEC);
}
Socket::Native acceptOne(Socket::Native listener) {
#if defined(__linux__)
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#else
    const Socket::Native s = ::accept(listener, nullptr, nullptr);
    closeOnExec(s);
    return s;
#endif
}
// A port left in TIME_WAIT by the previous run may be bound again; a port another socket
// listens on still cannot be.
void preventOthersBinding(Socket::Native s) {
    const int reuse = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
}
void shutdownWrite(Socket::Native s) { ::shutdown(s, SHUT_WR); }
Socket::Native openSocket(int family) {
#if defined(SOCK_CLOEXEC)
    return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
#else
    const Socket::Native s = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
    closeOnExec(s);
#if defined(__APPLE__)
    const int on = 1;
    if (s >= 0) ::setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    return s;
#endif
}
#if defined(MSG_NOSIGNAL)
constexpr int kSendFlags = MSG_NOSIGNAL;  // a peer gone away is an error, not a signal
#else
constexpr int kSendFlags = 0;  // SO_NOSIGPIPE is set on each socket instead
#endif
std::string codeText(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}
void startSockets() {}
#endif

int millisLeft(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

// Waits until the socket is ready for `events` or the time is up; false on time-out.
bool waitReady(Socket::Native s, short events, Clock::time_point until) {
    for (;;) {
        PollEntry entry{};
        entry.fd = s;
        entry.events = events;
        const int left = millisLeft(until);
        const int ready = pollOne(entry, left);
        if (ready > 0) return true;
        if (ready == 0 || left == 0) return false;
        if (!wouldBlock(lastCode())) return true;  // let the next call report the error
    }
}

std::string peerName(const std::string& host, std::uint16_t port) {
    return host + ":" + std::to_string(port);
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

class FakeStream final : public TcpStream {
  public:
    FakeStream(FakeTcpConnector& owner, std::string peer) : owner_(owner), peer_(std::move(peer)) {}
    Done send(std::string_view bytes, std::chrono::milliseconds) override {
        if (const auto it = owner_.refuseSend.find(peer_); it != owner_.refuseSend.end())
            return fail(it->second);
        owner_.received[peer_].append(bytes);
        return done();
    }

  private:
    FakeTcpConnector& owner_;
    std::string peer_;
};

}  // namespace

const Socket::Native Socket::kNone = static_cast<Socket::Native>(-1);

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        close();
        native_ = std::exchange(other.native_, kNone);
    }
    return *this;
}

void Socket::close() {
    if (native_ == kNone) return;
#if defined(_WIN32)
    closesocket(native_);
#else
    ::close(native_);
#endif
    native_ = kNone;
}

std::string lastSocketError() { return codeText(lastCode()); }

Result<std::vector<std::string>> resolveTcp(const std::string& host, std::uint16_t port) {
    startSockets();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); error != 0)
        return fail("cannot resolve " + host + ": " + gai_strerror(error));
    std::vector<std::string> addresses;
    for (addrinfo* a = found; a; a = a->ai_next) {
        char text[NI_MAXHOST] = {};
        if (::getnameinfo(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen), text, sizeof text,
                          nullptr, 0, NI_NUMERICHOST) == 0)
            addresses.emplace_back(text);
    }
    ::freeaddrinfo(found);
    return addresses;
}

Result<Socket> connectTcp(const std::string& host, std::uint16_t port,
                          std::chrono::milliseconds deadline) {
    startSockets();
    const auto until = Clock::now() + deadline;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); error != 0)
        return fail("cannot resolve " + host + ": " + gai_strerror(error));
    std::string lastError = "no address for " + host;
    for (addrinfo* a = found; a; a = a->ai_next) {
        Socket socket(openSocket(a->ai_family));
        if (!socket.valid()) {
            lastError = lastSocketError();
            continue;
        }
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
        const auto sent =
            ::send(socket.native(), bytes.data(),
                   static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30)), kSendFlags);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && !wouldBlock(lastCode())) return fail(lastSocketError());
        if (!waitReady(socket.native(), POLLOUT, until)) return fail("sending timed out");
    }
    return done();
}

Result<Socket> listenTcp(const std::string& address, std::uint16_t port, int backlog,
                         int* errorCode) {
    startSockets();
    const auto failure = [errorCode] {
        const int code = lastCode();
        if (errorCode) *errorCode = code;
        return fail(codeText(code));
    };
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
    preventOthersBinding(socket.native());
    if (::bind(socket.native(), reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::listen(socket.native(), backlog) != 0)
        return failure();
    setNonBlocking(socket.native());
    return socket;
}

Result<std::optional<Socket>> acceptTcp(const Socket& listener) {
    Socket accepted(acceptOne(listener.native()));
    if (!accepted.valid()) {
        if (acceptTransient(lastCode())) return std::optional<Socket>();
        return fail(lastSocketError());
    }
#if defined(__APPLE__)
    const int on = 1;
    ::setsockopt(accepted.native(), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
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

Result<std::unique_ptr<TcpStream>> FakeTcpConnector::connect(const std::string& host,
                                                             std::uint16_t port,
                                                             std::chrono::milliseconds) {
    const std::string peer = peerName(host, port);
    if (const auto it = refuseConnect.find(peer); it != refuseConnect.end())
        return fail(it->second);
    received.try_emplace(peer);
    return std::unique_ptr<TcpStream>(std::make_unique<FakeStream>(*this, peer));
}

}  // namespace orbeka::io
