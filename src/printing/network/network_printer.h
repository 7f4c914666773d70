#pragma once

#include "core/result.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orbeka::printing {

struct TcpLimits {
    // For the whole connection, every resolved address included.
    std::chrono::milliseconds connect{5'000};
    // For the whole of the bytes: a printer that stops reading fails here.
    std::chrono::milliseconds send{10'000};
};

// Sends `data` as it is to a raw network printer (port 9100 and the like), then closes.
// Nothing is read back. Each resolved address is tried in turn, so "localhost" reaches a
// printer listening on 127.0.0.1 even where ::1 comes first.
Done printOverTcp(const std::string& host, std::uint16_t port, std::string_view data,
                  TcpLimits limits = {});
// The same once `host` is resolved: `addresses` are tried in order until one accepts, all
// within `limits.connect`.
Done printToAddresses(const std::vector<std::string>& addresses, std::uint16_t port,
                      std::string_view data, TcpLimits limits = {});

}  // namespace orbeka::printing
