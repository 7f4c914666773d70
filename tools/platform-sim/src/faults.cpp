/*
 * Keeps the injected latency and failure rules and picks what applies to a request. Decisions are
 * only returned as data: nothing here sleeps for a delay or sends a status. The rule lists and the
 * clear counter share one mutex, and matching a fault uses it up, so asking for a decision can
 * change the plan. Dropping a connection is separate and works on the process's open sockets.
 */
#include "faults.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>

namespace sim {

bool pathMatches(const std::string& pattern, const std::string& path) {
    if (pattern.empty()) return true;
    if (pattern.back() == '*')
        return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == path;
}

void FaultPlan::addFault(const FaultRule& rule) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back(rule);
}

void FaultPlan::addLatency(const LatencyRule& rule) {
    std::lock_guard<std::mutex> lock(mutex_);
    latencies_.push_back(rule);
}

void FaultPlan::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
    latencies_.clear();
    ++clears_;
    cleared_.notify_all();
}

void FaultPlan::waitForClear(std::chrono::milliseconds atMost) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Comparing with the count seen on entry sends spurious wake-ups back to waiting, and a rule
    // added right after a clear cannot hide that clear. A clear that finished before this call
    // does not count.
    const auto seen = clears_;
    cleared_.wait_for(lock, atMost, [&] { return clears_ != seen; });
}

FaultPlan::Decision FaultPlan::decide(const std::string& method, const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    Decision d;
    // Matching delays add up: rules of 100 and 250 ms give 350.
    for (const LatencyRule& l : latencies_)
        if (pathMatches(l.path, path)) d.delayMs += l.ms;
    d.fault = take(method, path, false);
    return d;
}

std::optional<FaultRule> FaultPlan::decideAfter(const std::string& method,
                                                const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return take(method, path, true);
}

// The caller must hold mutex_, which is not recursive. The first rule ready to bite wins and later
// ones stay uncounted. With skip 2 and remaining 1, two requests pass, the third gets the fault
// and the rule is gone.
std::optional<FaultRule> FaultPlan::take(const std::string& method, const std::string& path,
                                         bool after) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->after != after || (!it->method.empty() && it->method != method) ||
            !pathMatches(it->path, path))
            continue;
        // A skipping rule does not end the search, so a later rule can still hit this same
        // request.
        if (it->skip > 0) {
            --it->skip;
            continue;
        }
        // Copied first, because erase invalidates the iterator.
        FaultRule rule = *it;
        if (--it->remaining <= 0) faults_.erase(it);
        return rule;
    }
    return std::nullopt;
}

bool dropConnection(const httplib::Request& req) {
    // The server library gives handlers no socket: find ours by its two ends.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        sockaddr_storage local{}, peer{};
        socklen_t localLen = sizeof local, peerLen = sizeof peer;
        // Fails for descriptors that are not sockets. The getpeername call below also weeds out a
        // listening socket, which has the local port but no peer.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0) continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) continue;
        if (local.ss_family != AF_INET || peer.ss_family != AF_INET) continue;
        const auto* l = reinterpret_cast<const sockaddr_in*>(&local);
        const auto* p = reinterpret_cast<const sockaddr_in*>(&peer);
        if (ntohs(l->sin_port) != req.local_port || ntohs(p->sin_port) != req.remote_port) continue;
        linger hard{1, 0};  // reset rather than a polite close
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        // The descriptor stays open after shutdown, so its number cannot be reused while the
        // server still holds it.
        shutdown(fd, SHUT_RDWR);
        return true;
    }
    return false;
}

}  // namespace sim
