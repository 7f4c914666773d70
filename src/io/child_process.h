#pragma once

#include "core/result.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace orbeka::io {

struct ProcessRequest {
    // The program and its arguments as a vector, never a shell line. A program without a "/"
    // is looked up on PATH.
    std::vector<std::string> argv;
    std::string input;  // written to standard input, which is then closed
    std::chrono::milliseconds deadline{30'000};
    // What happens to a child still running at the deadline: killed (and reaped), or left to
    // run on (a browser launcher that stays open once it has the URL), reaped when it ends.
    bool leaveRunningAtDeadline = false;
    std::size_t maxOutputBytes = 1 << 20;  // of each of stdout and stderr; the rest is dropped
    // Output nobody reads goes to the null device rather than into pipes: a browser started by
    // a launcher would otherwise write into a pipe closed under it.
    bool discardOutput = false;
};

struct ProcessOutcome {
    enum class End { Exited, Signalled, KilledAtDeadline, StillRunning };
    End end = End::Exited;
    int exitCode = 0;  // for Exited
    int signal = 0;    // for Signalled
    std::string out;
    std::string err;

    bool succeeded() const { return end == End::Exited && exitCode == 0; }
    // "exited with status 2", "killed by signal 9", "did not finish in time", "still running".
    std::string describe() const;
};

// Child processes for worker threads. A failure means the program could not be started.
class ProcessRunner {
  public:
    virtual ~ProcessRunner() = default;
    virtual Result<ProcessOutcome> run(const ProcessRequest& request) = 0;
};

class SystemProcessRunner final : public ProcessRunner {
  public:
    Result<ProcessOutcome> run(const ProcessRequest& request) override;
};

// Records each request and answers with what the test scripted.
class FakeProcessRunner final : public ProcessRunner {
  public:
    std::function<Result<ProcessOutcome>(const ProcessRequest&)> answer =
        [](const ProcessRequest&) -> Result<ProcessOutcome> { return ProcessOutcome{}; };
    std::vector<ProcessRequest> requests;

    Result<ProcessOutcome> run(const ProcessRequest& request) override {
        requests.push_back(request);
        return answer(request);
    }
};

}  // namespace orbeka::io
