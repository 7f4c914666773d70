#pragma once

#include "executor.h"

#include <QThreadPool>

namespace orbeka {

// Blocking work off the window's thread. With one thread it is a FIFO queue.
class ThreadPoolExecutor final : public Executor {
  public:
    explicit ThreadPoolExecutor(int threads) { pool_.setMaxThreadCount(threads); }
    ~ThreadPoolExecutor() override { pool_.waitForDone(); }
    void post(std::function<void()> task) override { pool_.start(std::move(task)); }

  private:
    QThreadPool pool_;
};

}  // namespace orbeka
