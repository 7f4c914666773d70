#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct FaultRule {
    std::string method;  // empty: any method
    std::string path;    // exact path, or a prefix when it ends with "*"
    int remaining = 1;
    // Matching requests let through untouched before the rule starts to bite: a push of several
    // batches can be cut after its first ones were applied.
    int skip = 0;
    int status = 503;
    bool drop = false;   // close the connection without an answer
    bool stall = false;  // hold the request unanswered until the faults are cleared
    // The route does its work first and only its answer is held or dropped (the push route):
    // the platform has applied what the client will never hear about.
    bool after = false;
};

// A stalled request is let go after this long even if nobody clears the faults.
constexpr int kMaxStallSeconds = 300;

struct LatencyRule {
    std::string path;  // exact path, or a prefix when it ends with "*"; empty: every path
    int ms = 0;
};

// Failures and delays injected by the control API into ordinary routes.
class FaultPlan {
  public:
    struct Decision {
        int delayMs = 0;
        std::optional<FaultRule> fault;
    };

    void addFault(const FaultRule& rule);
    void addLatency(const LatencyRule& rule);
    void clear();
    // Before the route: latency, and the first matching rule that is not `after`.
    Decision decide(const std::string& method, const std::string& path);
    // After the route did its work: the first matching `after` rule.
    std::optional<FaultRule> decideAfter(const std::string& method, const std::string& path);
    // Blocks until clear() is called (or the time is up).
    void waitForClear(std::chrono::milliseconds atMost);

  private:
    std::optional<FaultRule> take(const std::string& method, const std::string& path, bool after);

    std::mutex mutex_;
    std::vector<FaultRule> faults_;
    std::vector<LatencyRule> latencies_;
    std::condition_variable cleared_;
    unsigned long long clears_ = 0;
};

bool pathMatches(const std::string& pattern, const std::string& path);

// Shuts the request's connection down so that the client gets no answer at all.
bool dropConnection(const httplib::Request& req);

}  // namespace sim
