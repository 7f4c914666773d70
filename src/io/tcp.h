#pragma once

#include "core/result.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbeka::io {

// A socket handle that closes itself; close-on-exec, so a child we start cannot keep it.
class Socket {
  public:
#if defined(_WIN32)
    using Native = std::uintptr_t;
#else
    using Native = int;
#endif
    static const Native kNone;

    Socket() = default;
    explicit Socket(Native native) : native_(native) {}
    Socket(Socket&& other) noexcept : native_(std::exchange(other.native_, kNone)) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { close(); }

    bool valid() const { return native_ != kNone; }
    Native native() const { return native_; }
    void close();

  private:
    Native native_ = kNone;
};

// The numeric addresses `host` stands for, in the resolver's order (a literal address is
// itself); a name the resolver does not know fails with its reason.
Result<std::vector<std::string>> resolveTcp(const std::string& host, std::uint16_t port);
// Connects to `host`:`port`, trying each resolved address in turn until one accepts; the
// whole attempt ends at `deadline`.
Result<Socket> connectTcp(const std::string& host, std::uint16_t port,
                          std::chrono::milliseconds deadline);
// Sends every byte or fails; a peer that stops reading fails at `deadline`.
Done sendAll(Socket& socket, std::string_view bytes, std::chrono::milliseconds deadline);
// A listening socket on one numeric address ("127.0.0.1", "::1"), non-blocking; nobody else
// may bind the same port while it is open. On failure `errorCode` gets the system's code.
Result<Socket> listenTcp(const std::string& address, std::uint16_t port, int backlog,
                         int* errorCode = nullptr);
// The next connection waiting on a listening socket, non-blocking; none when nothing (or only
// a connection already gone) was waiting.
Result<std::optional<Socket>> acceptTcp(const Socket& listener);
// Waits up to `millis` for any of `sockets` to have something to read; the events seen on each
// (POLLIN, POLLERR…), in order.
Result<std::vector<short>> pollReadable(const std::vector<const Socket*>& sockets, int millis);
// What the peer sent so far: none yet (an empty optional), or 0 bytes once it has closed.
Result<std::optional<std::size_t>> receiveSome(const Socket& socket, char* buffer,
                                               std::size_t size);
// No more bytes will be sent; the peer reads the end of the stream.
void shutdownSend(const Socket& socket);

// The text of the last socket error of this thread, with its number.
std::string lastSocketError();
// An address or family this machine simply does not have, such as ::1 with IPv6 switched off.
bool isAddressUnavailable(int errorCode);

// An open connection to a peer that receives bytes (a printer).
class TcpStream {
  public:
    virtual ~TcpStream() = default;
    virtual Done send(std::string_view bytes, std::chrono::milliseconds deadline) = 0;
};

class TcpConnector {
  public:
    virtual ~TcpConnector() = default;
    virtual Result<std::unique_ptr<TcpStream>> connect(const std::string& host, std::uint16_t port,
                                                       std::chrono::milliseconds deadline) = 0;
};

class SystemTcpConnector final : public TcpConnector {
  public:
    Result<std::unique_ptr<TcpStream>> connect(const std::string& host, std::uint16_t port,
                                               std::chrono::milliseconds deadline) override;
};

}  // namespace orbeka::io
