/*
 * Binds a loopback socket to a port the kernel picks and serves it from one background thread,
 * started at the end of the constructor and joined in the destructor. The thread either gathers a
 * connection's bytes into one string or just holds the descriptor open. Finished strings are
 * shared with the test's thread under a mutex, and a connection's data shows up there once that
 * connection has ended.
 */
#pragma once

// A real TCP peer on loopback: it accepts connections one after the other and keeps what each
// sent; `silent` accepts and never reads, like a stalled printer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orbeka::testing {

class TcpListener {
  public:
    explicit TcpListener(bool silent = false) : silent_(silent) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, so bind picks a free one; getsockname below
        // reads it back.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (silent_) {
            // A tiny receive window, so that a sender fills it quickly.
            const int small = 1024;
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        ::listen(fd_, 8);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~TcpListener() {
        stop_ = true;
        // Join before closing: serve() uses `fd_` and `held_` without a lock.
        thread_.join();
        for (int c : held_) ::close(c);
        ::close(fd_);
    }
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    std::uint16_t port() const { return port_; }
    // What each finished connection sent, in order.
    std::vector<std::string> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

  private:
    void serve() {
        while (!stop_) {
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0) continue;
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) continue;
            if (silent_) {
                held_.push_back(client);
                continue;
            }
            std::string data;
            char buffer[4096];
            for (;;) {
                pollfd c{client, POLLIN, 0};
                // The 50 ms timeout lets the thread notice `stop_` even if the peer stays
                // connected and quiet; what it sent so far is still recorded.
                if (::poll(&c, 1, 50) <= 0) {
                    if (stop_) break;
                    continue;
                }
                const auto n = ::read(client, buffer, sizeof buffer);
                // Zero is the peer's end of stream and a negative value an error; both finish the
                // connection and keep its data.
                if (n <= 0) break;
                data.append(buffer, static_cast<std::size_t>(n));
            }
            ::close(client);
            std::lock_guard lock(mutex_);
            received_.push_back(std::move(data));
        }
    }

    bool silent_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<int> held_;
    std::mutex mutex_;
    std::vector<std::string> received_;
};

}  // namespace orbeka::testing
