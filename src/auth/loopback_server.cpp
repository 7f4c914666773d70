#include "loopback_server.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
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

const char* reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 431:
            return "Request Header Fields Too Large";
        default:
            return "Unknown";
    }
}

void respond(const Socket& socket, int status, std::string_view contentType,
             std::string_view body) {
    std::string message = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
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

struct CallbackRequest::Connection {
    Socket socket;
    std::string target;
};

CallbackRequest::CallbackRequest(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}
CallbackRequest::~CallbackRequest() = default;
CallbackRequest::CallbackRequest(CallbackRequest&&) noexcept = default;
CallbackRequest& CallbackRequest::operator=(CallbackRequest&&) noexcept = default;

const std::string& CallbackRequest::target() const { return connection_->target; }

void CallbackRequest::answer(int status, std::string_view contentType, std::string_view body) {
    respond(connection_->socket, status, contentType, body);
    connection_->socket.reset();
}

struct LoopbackServer::State {
    Socket listener;
    std::thread thread;
    std::atomic<bool> stopping{false};

    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<CallbackRequest> callbacks;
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
        std::string target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
        if (target.starts_with("/callback")) {
            auto connection = std::make_unique<CallbackRequest::Connection>();
            connection->socket = std::move(client.socket);
            connection->target = std::move(target);
            std::lock_guard lock(mutex);
            callbacks.emplace_back(std::move(connection));
            arrived.notify_all();
        } else {
            respond(client.socket, 404, "text/plain; charset=UTF-8", "Not found");
        }
    }
    clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(index));
}

void LoopbackServer::State::run() {
    std::vector<Client> clients;
    std::vector<PollEntry> entries;
    while (!stopping.load()) {
        entries.assign(clients.size() + 1, PollEntry{});
        entries[0].fd = listener.get();
        entries[0].events = POLLIN;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            entries[i + 1].fd = clients[i].socket.get();
            entries[i + 1].events = POLLIN;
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
            if (entries[i + 1].revents != 0) {
                serve(clients[i], clients, i);
            } else if (now - clients[i].since > kIdleClient) {
                clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }

        if (entries[0].revents & (POLLERR | POLLNVAL)) {
            stopWith("listening socket failed");
            return;
        }
        if (entries[0].revents & POLLIN) {
#if defined(__linux__)
            const NativeSocket accepted = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
#else
            const NativeSocket accepted = ::accept(listener.get(), nullptr, nullptr);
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
    state_->callbacks.clear();
    state_->listener.reset();
    WSACleanup();
#endif
}

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::open(const std::string& host,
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
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        return fail("invalid loopback address " + host);

#if defined(__linux__)
    Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
#else
    Socket listener(::socket(AF_INET, SOCK_STREAM, 0));
#endif
    if (!listener.valid()) return fail(errorText(lastError()));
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
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail(errorText(lastError()));
    if (::listen(listener.get(), backlog) != 0) return fail(errorText(lastError()));
    setNonBlocking(listener.get());

    auto state = std::make_unique<State>();
    state->listener = std::move(listener);
    State* running = state.get();
    state->thread = std::thread([running] { running->run(); });
#if defined(_WIN32)
    cleanup.armed = false;
#endif
    return std::unique_ptr<LoopbackServer>(new LoopbackServer(std::move(state)));
}

Result<std::optional<CallbackRequest>> LoopbackServer::waitForCallback(
    Clock& clock, std::chrono::steady_clock::time_point deadline) {
    using Waited = std::optional<CallbackRequest>;
    std::unique_lock lock(state_->mutex);
    for (;;) {
        if (!state_->callbacks.empty()) {
            CallbackRequest request = std::move(state_->callbacks.front());
            state_->callbacks.pop_front();
            return Waited(std::move(request));
        }
        if (state_->failure) return fail(*state_->failure);
        if (clock.steadyNow() >= deadline) return Waited();
        // Short slices: the deadline belongs to `clock`, which need not be the real one.
        state_->arrived.wait_for(lock, 50ms);
    }
}

}  // namespace orbeka::auth
