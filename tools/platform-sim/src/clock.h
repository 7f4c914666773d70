#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace sim {

// Wall clock that the control API can move forward, so code expiry is testable without waiting.
class Clock {
  public:
    int64_t nowMs() const {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() +
               offsetMs_.load();
    }
    void advance(int64_t ms) { offsetMs_ += ms; }

  private:
    std::atomic<int64_t> offsetMs_{0};
};

}  // namespace sim
