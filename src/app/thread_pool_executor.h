#pragma once

#include "core/executor.h"

#include <QThreadPool>

#include <chrono>

namespace orbeka {

// Blocking work off the window's thread. With one thread it is a FIFO queue.
class ThreadPoolExecutor final : public Executor {
  public:
    explicit ThreadPoolExecutor(int threads) { pool_.setMaxThreadCount(threads); }
    ~ThreadPoolExecutor() override { pool_.waitForDone(); }
    void post(std::function<void()> task) override { pool_.start(std::move(task)); }

    // Asks the tasks to stop, then waits for the running and queued ones at most `patience`.
    // False when some are still running: the caller must then not free what they use.
    bool shutDown(std::chrono::milliseconds patience) {
        requestStop();
        return pool_.waitForDone(static_cast<int>(patience.count()));
    }

  private:
    QThreadPool pool_;
};

}  // namespace orbeka
