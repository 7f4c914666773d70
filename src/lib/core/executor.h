#pragma once

#include <functional>

namespace orbeka {

// Where blocking work runs. The host gives a thread pool; tests give an inline twin.
class Executor {
  public:
    virtual ~Executor() = default;
    virtual void post(std::function<void()> task) = 0;
};

class InlineExecutor final : public Executor {
  public:
    void post(std::function<void()> task) override { task(); }
};

}  // namespace orbeka
