#pragma once

// A real HTTP server on 127.0.0.1 for tests of the host's HTTP users. Routes are set on
// `server` before `start()`.

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace orbeka::testing {

class LoopbackHttp {
  public:
    httplib::Server server;

    void start() {
        port_ = server.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        for (int i = 0; i < 1000 && !server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~LoopbackHttp() {
        server.stop();
        if (thread_.joinable()) thread_.join();
    }

    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    int port_ = 0;
    std::thread thread_;
};

}  // namespace orbeka::testing
