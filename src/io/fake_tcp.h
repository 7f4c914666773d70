/*
 * Replaces the network with maps keyed by "host:port": connect() looks for a refusal and hands out
 * a Stream, whose send() appends to `received`. Each stream refers back to its connector, which
 * must outlive it, and no lock guards the maps.
 */
#pragma once

#include "io/tcp.h"

#include <map>
#include <memory>
#include <string>

namespace orbeka::io {

// Keeps what each "host:port" received; `refuse` makes a peer fail at connect or at send.
class FakeTcpConnector final : public TcpConnector {
  public:
    std::map<std::string, std::string> received;
    std::map<std::string, std::string> refuseConnect;  // peer -> failure text
    std::map<std::string, std::string> refuseSend;

    Result<std::unique_ptr<TcpStream>> connect(const std::string& host, std::uint16_t port,
                                               std::chrono::milliseconds) override {
        const std::string peer = host + ":" + std::to_string(port);
        if (const auto it = refuseConnect.find(peer); it != refuseConnect.end())
            return fail(it->second);
        // A peer that is connected to but sent nothing still shows up, with an empty text.
        // Connecting again keeps the earlier bytes, so the data of both connections runs together.
        received.try_emplace(peer);
        return std::unique_ptr<TcpStream>(std::make_unique<Stream>(*this, peer));
    }

  private:
    class Stream final : public TcpStream {
      public:
        Stream(FakeTcpConnector& owner, std::string peer) : owner_(owner), peer_(std::move(peer)) {}
        Done send(std::string_view bytes, std::chrono::milliseconds) override {
            // Looked up on each send, so a refusal added after connect() also hits open streams.
            if (const auto it = owner_.refuseSend.find(peer_); it != owner_.refuseSend.end())
                return fail(it->second);
            owner_.received[peer_].append(bytes);
            return done();
        }

      private:
        FakeTcpConnector& owner_;
        std::string peer_;
    };
};

}  // namespace orbeka::io
