/*
 * Receives HTTP requests on the loopback port and hands them to the waiting sign-in. A background
 * thread in State::run polls listeners and clients, and serve collects each request head, then
 * moves the socket and target into a queued LoopbackRequest. waitForRequest takes requests from
 * that queue on the sign-in's thread, which sends the answer itself. The mutex guards the queue
 * and the failure text, while the client list belongs to the background thread alone. The
 * listeners must be complete before that thread starts, because it reads them without the lock.
 */
#include "auth/loopback_server.h"

#include "io/http_client.h"
#include "io/tcp.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// For the poll event flags.
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#else
#include <poll.h>
#endif

namespace orbeka::auth {
namespace {

using namespace std::chrono_literals;

// Checked only while the head is incomplete, after each read of at most 4096 bytes, so a buffer
// can reach 20480 bytes.
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
// Counted from acceptance; arriving bytes do not restart it.
constexpr auto kIdleClient = 15s;
constexpr auto kSendTimeout = 5s;
// Also bounds how long an idle server thread takes to notice that it must stop.
constexpr int kPollMillis = 100;

using io::Socket;

// Runs on the server thread for malformed requests and on the sign-in's thread for answers. The
// length counts bytes, so "Not found" gives 9. Closing is left to the caller.
void respond(Socket& socket, int status, std::string_view contentType, std::string_view body) {
    std::string message = "HTTP/1.1 " + io::httpStatusText(status) +
                          "\r\nContent-Type: " + std::string(contentType) +
                          "\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    message.append(body);
    // A browser that stops reading gets what was sent so far; the sign-in does not wait on it.
    (void)io::sendAll(socket, message, kSendTimeout);
    io::shutdownSend(socket);
}

// A connection whose request head is still arriving; once complete, its socket moves into a
// LoopbackRequest.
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
// Defaulted here and not in the header, because destroying or replacing the unique_ptr needs the
// complete Connection type.
LoopbackRequest::~LoopbackRequest() = default;
LoopbackRequest::LoopbackRequest(LoopbackRequest&&) noexcept = default;
LoopbackRequest& LoopbackRequest::operator=(LoopbackRequest&&) noexcept = default;

const std::string& LoopbackRequest::target() const { return connection_->target; }

// Meant to be called once, and not on a request that was moved from, whose connection is null.
void LoopbackRequest::answer(int status, std::string_view contentType, std::string_view body) {
    respond(connection_->socket, status, contentType, body);
    connection_->socket.close();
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
    // Called as the thread's last act. Requests queued earlier are still delivered, because
    // waitForRequest looks at the queue before the failure.
    void stopWith(std::string error) {
        std::lock_guard lock(mutex);
        failure = std::move(error);
        arrived.notify_all();
    }
};

// Reads what arrived on one connection; a complete request head is answered or queued.
void LoopbackServer::State::serve(Client& client, std::vector<Client>& clients, std::size_t index) {
    char chunk[4096];
    const auto received = io::receiveSome(client.socket, chunk, sizeof chunk);
    // A read of zero bytes means the peer closed. The client reference points into the vector
    // being erased from, so nothing may use it after the erase.
    if (!received.ok() || (received.value() && *received.value() == 0)) {
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(index));
        return;
    }
    // Nothing to read after all; the client stays for a later round.
    if (!received.value()) return;
    client.buffer.append(chunk, *received.value());

    // Searches the whole buffer, so a blank line split between two reads is still found.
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
        // The target lies between the first and last space. In "GET /cb?x=1 HTTP/1.1" these are at
        // 3 and 11, so 7 characters from position 4 give "/cb?x=1".
        connection->target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
        // Taken only for queueing; the 400 and 431 answers are sent without the lock, so a slow
        // browser does not hold up waitForRequest.
        std::lock_guard lock(mutex);
        requests.emplace_back(std::move(connection));
        arrived.notify_all();
    }
    clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(index));
}

void LoopbackServer::State::run() {
    std::vector<Client> clients;
    std::vector<const Socket*> watched;
    while (!stopping.load()) {
        const std::size_t first = listeners.size();
        // Rebuilt each round because accepting and erasing clients moves them in memory. Listeners
        // come first: with 2 listeners, client 0 is entry 2.
        watched.clear();
        for (const Socket& listener : listeners) watched.push_back(&listener);
        for (const Client& client : clients) watched.push_back(&client.socket);
        const auto events = io::pollReadable(watched, kPollMillis);
        if (!events.ok()) {
            stopWith(events.error());
            return;
        }

        // Clients first, from the back, so that erasing keeps the earlier indexes valid.
        const auto now = std::chrono::steady_clock::now();
        for (std::size_t i = clients.size(); i-- > 0;) {
            if (events.value()[first + i] != 0) {
                serve(clients[i], clients, i);
            } else if (now - clients[i].since > kIdleClient) {
                clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }

        // Accepting comes after the client loop, since a new client has no entry in this round's
        // events.
        for (std::size_t i = 0; i < first; ++i) {
            if (events.value()[i] & (POLLERR | POLLNVAL)) {
                stopWith("listening socket failed");
                return;
            }
            if (!(events.value()[i] & POLLIN)) continue;
            auto accepted = io::acceptTcp(listeners[i]);
            if (!accepted.ok()) {
                stopWith(accepted.error());
                return;
            }
            if (!accepted.value()) continue;
            clients.push_back(
                Client{std::move(*accepted.value()), {}, std::chrono::steady_clock::now()});
        }
    }
}

LoopbackServer::LoopbackServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

LoopbackServer::~LoopbackServer() {
    // The flag must be set before the join, and the join must finish before the State is freed,
    // because the thread uses it through a plain pointer.
    state_->stopping.store(true);
    if (state_->thread.joinable()) state_->thread.join();
}

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::open(const std::vector<std::string>& hosts,
                                                             std::uint16_t port, int backlog) {
    // The redirect names "localhost", which a browser may resolve to either loopback address.
    // Another program listening on one of them would receive it: that fails the sign-in.
    auto state = std::make_unique<State>();
    std::optional<std::string> missing;
    for (const std::string& host : hosts) {
        int code = 0;
        auto listened = io::listenTcp(host, port, backlog, &code);
        if (!listened.ok()) {
            // Only an address the machine lacks is skipped; its first error text is kept in case
            // no listener opens.
            if (!io::isAddressUnavailable(code)) return fail(listened.error());
            if (!missing) missing = listened.error();
            continue;
        }
        state->listeners.push_back(std::move(listened).value());
    }
    if (state->listeners.empty()) return fail(missing.value_or("no loopback address to listen on"));

    // Moving the unique_ptr below does not move the State, so this pointer stays valid.
    State* running = state.get();
    state->thread = std::thread([running] { running->run(); });
    return std::unique_ptr<LoopbackServer>(new LoopbackServer(std::move(state)));
}

Result<std::optional<LoopbackRequest>> LoopbackServer::waitForRequest(
    io::Clock& clock, std::chrono::steady_clock::time_point deadline, std::stop_token cancel) {
    using Waited = std::optional<LoopbackRequest>;
    // Wakes the wait at once when the application ends rather than at the next slice.
    const std::stop_callback wake(cancel, [state = state_.get()] {
        // Holding the mutex keeps the notification from falling between the waiter's stop check
        // and its wait, where it would be lost.
        std::lock_guard lock(state->mutex);
        state->arrived.notify_all();
    });
    // Must come after the stop callback. If stop was already requested, the callback runs inside
    // its constructor and would deadlock on a mutex held here. On return the lock is released
    // first, so the callback's destructor can wait for a running callback.
    std::unique_lock lock(state_->mutex);
    for (;;) {
        if (cancel.stop_requested()) return Waited();
        // Looked at before the deadline, so a request that arrived in time is delivered even if
        // the wait has just run out.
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
