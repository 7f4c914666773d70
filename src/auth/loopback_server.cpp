#include "loopback_server.h"

#include "http_client.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace orbeka::auth {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
constexpr auto kIdleClient = 15s;
constexpr auto kSendTimeout = 5s;
constexpr int kPollMillis = 100;

#if defined(_WIN32)
using NativeSocket = SOCKET;
using PollEntry = WSAPOLLFD;
const NativeSocket kNoSocket = INVALID_SOCKET;
void closeNative(NativeSocket s) { closesocket(s); }
int pollSockets(PollEntry* entries, std::size_t count, int millis) {
    return WSAPoll(entries, static_cast<ULONG>(count), millis);
}
int lastError() { return WSAGetLastError(); }
bool isTransient(int code) {
    return code == WSAEWOULDBLOCK || code == WSAEINTR || code == WSAECONNRESET ||
           code == WSAECONNABORTED;
}
std::string errorText(int code) {
    char* raw = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&raw), 0, nullptr);
    std::string text = length > 0 ? std::string(raw, length) : "socket error";
    if (raw) LocalFree(raw);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text + " (os error " + std::to_string(code) + ")";
}
void setNonBlocking(NativeSocket s) {
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
}
constexpr int kSendFlags = 0;
#else
using NativeSocket = int;
using PollEntry = pollfd;
constexpr NativeSocket kNoSocket = -1;
void closeNative(NativeSocket s) { ::close(s); }
int pollSockets(PollEntry* entries, std::size_t count, int millis) {
    return ::poll(entries, static_cast<nfds_t>(count), millis);
}
int lastError() { return errno; }
bool isTransient(int code) {
    return code == EAGAIN || code == EWOULDBLOCK || code == EINTR || code == ECONNABORTED ||
           code == EPROTO;
}
std::string errorText(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}
void setNonBlocking(NativeSocket s) { fcntl(s, F_SETFL, fcntl(s, F_GETFL, 0) | O_NONBLOCK); }
// Sockets must not leak into the browser launcher's children, who could keep the port bound.
[[maybe_unused]] void setCloseOnExec(NativeSocket s) {
    fcntl(s, F_SETFD, fcntl(s, F_GETFD, 0) | FD_CLOEXEC);
}
#if defined(MSG_NOSIGNAL)
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif
#endif

// Owns one socket.
class Socket {
  public:
    Socket() = default;
    explicit Socket(NativeSocket s) : s_(s) {}
    ~Socket() { reset(); }
    Socket(Socket&& o) noexcept : s_(o.s_) { o.s_ = kNoSocket; }
    Socket& operator=(Socket&& o) noexcept {
        if (this != &o) {
            reset();
            s_ = o.s_;
            o.s_ = kNoSocket;
        }
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    NativeSocket get() const { return s_; }
    bool valid() const { return s_ != kNoSocket; }
    void reset() {
        if (s_ != kNoSocket) closeNative(s_);
        s_ = kNoSocket;
    }

  private:
    NativeSocket s_ = kNoSocket;
};

void sendAll(NativeSocket s, std::string_view data) {
    const auto until = std::chrono::steady_clock::now() + kSendTimeout;
    while (!data.empty() && std::chrono::steady_clock::now() < until) {
        const auto sent = ::send(s, data.data(), static_cast<int>(data.size()), kSendFlags);
        if (sent > 0) {
            data.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && !isTransient(lastError())) return;
        PollEntry entry{};
        entry.fd = s;
        entry.events = POLLOUT;
        pollSockets(&entry, 1, kPollMillis);
    }
}

void respond(const Socket& socket, int status, std::string_view contentType,
             std::string_view body) {
    std::string message = "HTTP/1.1 " + io::httpStatusText(status) +
                          "\r\nContent-Type: " + std::string(contentType) +
                          "\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    message.append(body);
    sendAll(socket.get(), message);
#if defined(_WIN32)
    ::shutdown(socket.get(), SD_SEND);
#else
    ::shutdown(socket.get(), SHUT_WR);
#endif
}

struct Client {
    Socket socket;
    std::string buffer;
    std::chrono::steady_clock::time_point since;
};

}  // namespace

struct LoopbackRequest::Connection {
    Socket socket;
    std::string target;
};

LoopbackRequest::LoopbackRequest(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}
LoopbackRequest::~LoopbackRequest() = default;
LoopbackRequest::LoopbackRequest(LoopbackRequest&&) noexcept = default;
LoopbackRequest& LoopbackRequest::operator=(LoopbackRequest&&) noexcept = default;

const std::string& LoopbackRequest::target() const { return connection_->target; }

void LoopbackRequest::answer(int status, std::string_view contentType, std::string_view body) {
    respond(connection_->socket, status, contentType, body);
    connection_->socket.reset();
}

struct LoopbackServer::State {
    std::vector<Socket> listeners;
    std::thread thread;
    std::atomic<bool> stopping{false};

    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<LoopbackRequest> requests;
    std::optional<std::string> failure;

    void run();
    void serve(Client& client, std::vector<Client>& clients, std::size_t index);
    void stopWith(std::string error) {
        std::lock_guard lock(mutex);
        failure = std::move(error);
        arrived.notify_all();
    }
};

// Reads what arrived on one connection; a complete request head is answered or queued.
void LoopbackServer::State::serve(Client& client, std::vector<Client>& clients, std::size_t index) {
    char chunk[4096];
    const auto received = ::recv(client.socket.get(), chunk, static_cast<int>(sizeof chunk), 0);
    if (received == 0 || (received < 0 && !isTransient(lastError()))) {
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(index));
        return;
    }
    if (received < 0) return;
    client.buffer.append(chunk, static_cast<std::size_t>(received));

    const std::size_t headEnd = client.buffer.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        if (client.buffer.size() > kMaxHeaderBytes) {
            respond(client.socket, 431, "text/plain; charset=UTF-8", "Request too large");
            clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(index));
        }
        return;
    }
    const std::string line = client.buffer.substr(0, client.buffer.find("\r\n"));
    const std::size_t firstSpace = line.find(' ');
    const std::size_t lastSpace = line.rfind(' ');
    if (firstSpace == std::string::npos || lastSpace == firstSpace) {
        respond(client.socket, 400, "text/plain; charset=UTF-8", "Bad request");
    } else {
        auto connection = std::make_unique<LoopbackRequest::Connection>();
        connection->socket = std::move(client.socket);
        connection->target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
        std::lock_guard lock(mutex);
        requests.emplace_back(std::move(connection));
        arrived.notify_all();
    }
    clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(index));
}

void LoopbackServer::State::run() {
    std::vector<Client> clients;
    std::vector<PollEntry> entries;
    while (!stopping.load()) {
        const std::size_t first = listeners.size();
        entries.assign(first + clients.size(), PollEntry{});
        for (std::size_t i = 0; i < first; ++i) {
            entries[i].fd = listeners[i].get();
            entries[i].events = POLLIN;
        }
        for (std::size_t i = 0; i < clients.size(); ++i) {
            entries[first + i].fd = clients[i].socket.get();
            entries[first + i].events = POLLIN;
        }
        const int ready = pollSockets(entries.data(), entries.size(), kPollMillis);
        if (ready < 0) {
            if (isTransient(lastError())) continue;
            stopWith(errorText(lastError()));
            return;
        }

        // Clients first, from the back, so that erasing keeps the earlier indexes valid.
        const auto now = std::chrono::steady_clock::now();
        for (std::size_t i = clients.size(); i-- > 0;) {
            if (entries[first + i].revents != 0) {
                serve(clients[i], clients, i);
            } else if (now - clients[i].since > kIdleClient) {
                clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }

        for (std::size_t i = 0; i < first; ++i) {
            if (entries[i].revents & (POLLERR | POLLNVAL)) {
                stopWith("listening socket failed");
                return;
            }
            if (!(entries[i].revents & POLLIN)) continue;
#if defined(__linux__)
            const NativeSocket accepted =
                ::accept4(listeners[i].get(), nullptr, nullptr, SOCK_CLOEXEC);
#else
            const NativeSocket accepted = ::accept(listeners[i].get(), nullptr, nullptr);
#endif
            if (accepted == kNoSocket) {
                if (isTransient(lastError())) continue;
                stopWith(errorText(lastError()));
                return;
            }
            Socket socket(accepted);
#if !defined(_WIN32) && !defined(__linux__)
            setCloseOnExec(accepted);
#endif
#if defined(__APPLE__)
            int on = 1;
            setsockopt(accepted, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
            setNonBlocking(accepted);
            clients.push_back(Client{std::move(socket), {}, std::chrono::steady_clock::now()});
        }
    }
}

LoopbackServer::LoopbackServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

LoopbackServer::~LoopbackServer() {
    state_->stopping.store(true);
    if (state_->thread.joinable()) state_->thread.join();
#if defined(_WIN32)
    // Every socket must be closed before Winsock is released.
    state_->requests.clear();
    state_->listeners.clear();
    WSACleanup();
#endif
}

namespace {

// The address families and addresses a machine may simply not have, such as ::1 where IPv6 is
// switched off: such an address is left out rather than failing the sign-in.
bool isMissingAddress(int code) {
#if defined(_WIN32)
    return code == WSAEADDRNOTAVAIL || code == WSAEAFNOSUPPORT || code == WSAEPFNOSUPPORT;
#else
    return code == EADDRNOTAVAIL || code == EAFNOSUPPORT || code == EPFNOSUPPORT;
#endif
}

struct ListenFailure {
    int code = 0;
    std::string text;
};

// One listening socket on host:port, or the system's error.
std::variant<Socket, ListenFailure> listenOn(const std::string& host, std::uint16_t port,
                                             int backlog) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
               inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
        family = AF_INET6;
    } else {
        return ListenFailure{0, "invalid loopback address " + host};
    }
    const auto failure = [] {
        const int code = lastError();
        return ListenFailure{code, errorText(code)};
    };

#if defined(__linux__)
    Socket listener(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
#else
    Socket listener(::socket(family, SOCK_STREAM, 0));
#endif
    if (!listener.valid()) return failure();
#if defined(_WIN32)
    // Nobody else may bind the same port while the sign-in waits on it.
    BOOL exclusive = TRUE;
    setsockopt(listener.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
#else
#if !defined(__linux__)
    setCloseOnExec(listener.get());
#endif
    // Lets a new sign-in start while the previous one's connections linger in TIME_WAIT; a
    // port another socket listens on still cannot be bound.
    int reuse = 1;
    setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
#endif
    if (family == AF_INET6) {
        int only = 1;
        setsockopt(listener.get(), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&only),
                   sizeof only);
    }
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&storage), length) != 0)
        return failure();
    if (::listen(listener.get(), backlog) != 0) return failure();
    setNonBlocking(listener.get());
    return listener;
}

}  // namespace

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::open(const std::vector<std::string>& hosts,
                                                             std::uint16_t port, int backlog) {
#if defined(_WIN32)
    WSADATA data;
    if (const int started = WSAStartup(MAKEWORD(2, 2), &data); started != 0)
        return fail(errorText(started));
    struct Cleanup {
        bool armed = true;
        ~Cleanup() {
            if (armed) WSACleanup();
        }
    } cleanup;
#endif
    // The redirect names "localhost", which a browser may resolve to either loopback address.
    // Another program listening on one of them would receive it: that fails the sign-in.
    auto state = std::make_unique<State>();
    std::optional<std::string> missing;
    for (const std::string& host : hosts) {
        auto listened = listenOn(host, port, backlog);
        if (auto* failure = std::get_if<ListenFailure>(&listened)) {
            if (!isMissingAddress(failure->code)) return fail(failure->text);
            if (!missing) missing = failure->text;
            continue;
        }
        state->listeners.push_back(std::get<Socket>(std::move(listened)));
    }
    if (state->listeners.empty()) return fail(missing.value_or("no loopback address to listen on"));

    State* running = state.get();
    state->thread = std::thread([running] { running->run(); });
#if defined(_WIN32)
    cleanup.armed = false;
#endif
    return std::unique_ptr<LoopbackServer>(new LoopbackServer(std::move(state)));
}

Result<std::optional<LoopbackRequest>> LoopbackServer::waitForRequest(
    io::Clock& clock, std::chrono::steady_clock::time_point deadline, std::stop_token cancel) {
    using Waited = std::optional<LoopbackRequest>;
    // Wakes the wait at once when the application ends rather than at the next slice.
    const std::stop_callback wake(cancel, [state = state_.get()] {
        std::lock_guard lock(state->mutex);
        state->arrived.notify_all();
    });
    std::unique_lock lock(state_->mutex);
    for (;;) {
        if (cancel.stop_requested()) return Waited();
        if (!state_->requests.empty()) {
            LoopbackRequest request = std::move(state_->requests.front());
            state_->requests.pop_front();
            return Waited(std::move(request));
        }
        if (state_->failure) return fail(*state_->failure);
        if (clock.steadyNow() >= deadline) return Waited();
        // Short slices: the deadline belongs to `clock`, which need not be the real one.
        state_->arrived.wait_for(lock, 50ms);
    }
}

}  // namespace orbeka::auth
