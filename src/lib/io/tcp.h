#pragma once

#include "result.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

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

// Connects to `host`:`port`, trying each resolved address in turn until one accepts; the
// whole attempt ends at `deadline`.
Result<Socket> connectTcp(const std::string& host, std::uint16_t port,
                          std::chrono::milliseconds deadline);
// Sends every byte or fails; a peer that stops reading fails at `deadline`.
Done sendAll(Socket& socket, std::string_view bytes, std::chrono::milliseconds deadline);
// A listening socket on one numeric address ("127.0.0.1", "::1"), non-blocking.
Result<Socket> listenTcp(const std::string& address, std::uint16_t port, int backlog);
// The text of the last socket error of this thread, with its number.
std::string lastSocketError();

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

// Keeps what each "host:port" received; `refuse` makes a peer fail at connect or at send.
class FakeTcpConnector final : public TcpConnector {
  public:
    std::map<std::string, std::string> received;
    std::map<std::string, std::string> refuseConnect;  // peer -> failure text
    std::map<std::string, std::string> refuseSend;

    Result<std::unique_ptr<TcpStream>> connect(const std::string& host, std::uint16_t port,
                                               std::chrono::milliseconds deadline) override;
};

}  // namespace orbeka::io
