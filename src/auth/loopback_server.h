#pragma once

#include "core/result.h"
#include "io/clock.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace orbeka::auth {

// One request, held open until the sign-in has decided how to answer it.
class LoopbackRequest {
  public:
    struct Connection;
    explicit LoopbackRequest(std::unique_ptr<Connection> connection);
    ~LoopbackRequest();
    LoopbackRequest(LoopbackRequest&&) noexcept;
    LoopbackRequest& operator=(LoopbackRequest&&) noexcept;

    // The request target: path and query.
    const std::string& target() const;
    // Sends one complete response and closes the connection.
    void answer(int status, std::string_view contentType, std::string_view body);

  private:
    std::unique_ptr<Connection> connection_;
};

// The small HTTP/1.1 server that lives for one sign-in on the loopback interface. Its own
// thread accepts connections, reads each request's head and queues the request for the waiting
// sign-in, which decides the answer. Closing it (destruction) stops the thread and closes every
// connection still open.
class LoopbackServer {
  public:
    // Listens on port of every address in `hosts` ("127.0.0.1", "::1"). An address the machine
    // does not have (no IPv6) is left out; any other failure, or none opened, is the failure:
    // the system's error text.
    static Result<std::unique_ptr<LoopbackServer>> open(const std::vector<std::string>& hosts,
                                                        std::uint16_t port, int backlog);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // The next request; nothing when `deadline` (read from `clock`) passes or `cancel` is
    // requested first; the server's error when it could no longer accept.
    Result<std::optional<LoopbackRequest>> waitForRequest(
        io::Clock& clock, std::chrono::steady_clock::time_point deadline, std::stop_token cancel);

    struct State;

  private:
    explicit LoopbackServer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace orbeka::auth
