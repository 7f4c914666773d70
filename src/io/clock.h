#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace orbeka::io {

// Time as rules see it: a monotonic clock for deadlines and the calendar for time stamps.
// Tests substitute a clock they move by hand.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point steadyNow() = 0;
    virtual std::int64_t unixMillis() = 0;
    std::int64_t unixSeconds() { return unixMillis() / 1000; }
};

class SystemClock final : public Clock {
  public:
    std::chrono::steady_clock::time_point steadyNow() override {
        return std::chrono::steady_clock::now();
    }
    std::int64_t unixMillis() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

// Moves only when told to, or by `stepPerRead` at every reading of the steady clock (a
// deadline loop then runs out without waiting); both readings advance together.
class ManualClock final : public Clock {
  public:
    static constexpr std::int64_t kEpochMillis = 1'700'000'000'000;
    explicit ManualClock(std::int64_t unixMillis = kEpochMillis) : unix_(unixMillis) {}

    std::chrono::steady_clock::time_point steadyNow() override {
        std::lock_guard lock(mutex_);
        const auto now = steady_;
        steady_ += stepPerRead;
        unix_ += stepPerRead.count();
        return now;
    }
    std::int64_t unixMillis() override {
        std::lock_guard lock(mutex_);
        return unix_;
    }
    void advance(std::chrono::milliseconds by) {
        std::lock_guard lock(mutex_);
        steady_ += by;
        unix_ += by.count();
    }

    std::chrono::milliseconds stepPerRead{0};

  private:
    std::mutex mutex_;
    std::chrono::steady_clock::time_point steady_{};
    std::int64_t unix_;
};

}  // namespace orbeka::io
