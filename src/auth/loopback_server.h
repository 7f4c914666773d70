#pragma once

#include "clock.h"
#include "result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orbeka::auth {

// A request for the callback path, held open until the sign-in has decided what to show.
class CallbackRequest {
  public:
    struct Connection;
    explicit CallbackRequest(std::unique_ptr<Connection> connection);
    ~CallbackRequest();
    CallbackRequest(CallbackRequest&&) noexcept;
    CallbackRequest& operator=(CallbackRequest&&) noexcept;

    // The request target: path and query.
    const std::string& target() const;
    // Sends one complete response and closes the connection.
    void answer(int status, std::string_view contentType, std::string_view body);

  private:
    std::unique_ptr<Connection> connection_;
};

// The small HTTP/1.1 server that lives for one sign-in on the loopback interface. Its own
// thread accepts connections, answers every request that is not for the callback path with 404
// and queues the callback requests for the waiting sign-in. Closing it (destruction) stops the
// thread and closes every connection still open.
class LoopbackServer {
  public:
    // Listens on host:port. The failure is the system's error text.
    static Result<std::unique_ptr<LoopbackServer>> open(const std::string& host, std::uint16_t port,
                                                        int backlog);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // The next callback request; nothing when `deadline` (read from `clock`) passes first; the
    // server's error when it could no longer accept.
    Result<std::optional<CallbackRequest>> waitForCallback(
        Clock& clock, std::chrono::steady_clock::time_point deadline);

    struct State;

  private:
    explicit LoopbackServer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace orbeka::auth
