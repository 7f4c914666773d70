#pragma once

#include <chrono>
#include <cstdint>

namespace orbeka::auth {

// Time as the sign-in sees it: a monotonic clock for its deadline and the calendar for the
// token's expiry. Tests substitute a clock they move by hand.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point steadyNow() = 0;
    virtual std::int64_t unixSeconds() = 0;
};

class SystemClock final : public Clock {
  public:
    std::chrono::steady_clock::time_point steadyNow() override {
        return std::chrono::steady_clock::now();
    }
    std::int64_t unixSeconds() override {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

}  // namespace orbeka::auth
