#pragma once

#include <functional>
#include <stop_token>

namespace orbeka {

// Where blocking work runs. The host gives a thread pool; tests give an inline twin.
//
// `stopToken()` is requested when the application shuts down. A task that may wait long (a
// sign-in waiting for the browser) watches it, or registers a `std::stop_callback` that wakes
// its wait, so that closing the window never waits on it.
class Executor {
  public:
    virtual ~Executor() = default;
    virtual void post(std::function<void()> task) = 0;

    std::stop_token stopToken() const { return stop_.get_token(); }
    // Runs the registered stop callbacks on the calling thread; later calls do nothing.
    void requestStop() { stop_.request_stop(); }

  private:
    std::stop_source stop_;
};

class InlineExecutor final : public Executor {
  public:
    void post(std::function<void()> task) override { task(); }
};

}  // namespace orbeka
