/*
 * Runs real child programs through SystemProcessRunner and checks how each one ended, its exit
 * code and what it wrote to each stream. A test fills a ProcessRequest and passes it to ran, which
 * records a failure to start; the missing-program test calls the runner itself because that
 * failure is what it expects. The children are ordinary POSIX tools named without a path, so they
 * must be found on the machine running the tests.
 */
#include "io/child_process.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orbeka::io {
namespace {

using namespace std::chrono_literals;
using End = ProcessOutcome::End;

// The start is checked with EXPECT because ASSERT cannot be used in a function that returns a
// value. After a failure the caller's checks go on against a default outcome.
ProcessOutcome ran(ProcessRequest request) {
    SystemProcessRunner runner;
    auto outcome = runner.run(request);
    EXPECT_TRUE(outcome.ok()) << outcome.error();
    return outcome.ok() ? outcome.value() : ProcessOutcome{};
}

TEST(ChildProcess, InputGoesInAndBothOutputsComeBack) {
    ProcessRequest request;
    request.argv = {"sh", "-c", "cat; echo oops >&2; exit 3"};
    // The explicit length keeps the zero byte: ESC, @, NUL and five letters make 8. Without it the
    // string would end after two bytes.
    request.input = std::string("\x1b@\0bytes", 8);
    const ProcessOutcome outcome = ran(request);
    EXPECT_EQ(outcome.end, End::Exited);
    EXPECT_EQ(outcome.exitCode, 3);
    EXPECT_EQ(outcome.out, request.input);
    EXPECT_EQ(outcome.err, "oops\n");
    EXPECT_EQ(outcome.describe(), "exited with status 3");
}

TEST(ChildProcess, ArgumentsAreNeverReadByAShell) {
    ProcessRequest request;
    request.argv = {"printf", "%s", "$(id); rm -rf /nowhere"};
    EXPECT_EQ(ran(request).out, "$(id); rm -rf /nowhere");
}

TEST(ChildProcess, LargeOutputsOnBothStreamsDoNotDeadlock) {
    ProcessRequest request;
    // Standard error is filled only after standard output, each with more than a pipe usually
    // holds. A runner that read one stream to its end first would leave the child blocked on a
    // write.
    request.argv = {"sh", "-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"};
    const ProcessOutcome outcome = ran(request);
    EXPECT_EQ(outcome.out.size(), 300000u);
    EXPECT_EQ(outcome.err.size(), 300000u);
}

TEST(ChildProcess, AChildThatIgnoresItsInputEndsNormally) {
    ProcessRequest request;
    request.argv = {"true"};
    request.input = std::string(1 << 20, 'x');  // more than a pipe holds: EPIPE, not SIGPIPE
    EXPECT_TRUE(ran(request).succeeded());
}

TEST(ChildProcess, TheDeadlineKillsAndReaps) {
    ProcessRequest request;
    request.argv = {"sleep", "30"};
    request.deadline = 200ms;
    const auto started = std::chrono::steady_clock::now();
    const ProcessOutcome outcome = ran(request);
    EXPECT_EQ(outcome.end, End::KilledAtDeadline);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(ChildProcess, AChildMayBeLeftRunningAtTheDeadline) {
    ProcessRequest request;
    // A short sleep, so the process left behind soon ends by itself.
    request.argv = {"sleep", "1"};
    request.deadline = 100ms;
    request.leaveRunningAtDeadline = true;
    EXPECT_EQ(ran(request).end, End::StillRunning);
}

TEST(ChildProcess, AGrandchildHoldingTheOutputDoesNotHoldTheWait) {
    ProcessRequest request;
    // The background sleep inherits standard output, which keeps the pipe open for 30 s after sh
    // has exited. Ending within 10 s rules out both waiting for end of file and meeting the 20 s
    // deadline.
    request.argv = {"sh", "-c", "sleep 30 2>/dev/null & echo started"};
    request.deadline = 20s;
    const auto started = std::chrono::steady_clock::now();
    const ProcessOutcome outcome = ran(request);
    EXPECT_TRUE(outcome.succeeded());
    EXPECT_EQ(outcome.out, "started\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(ChildProcess, AMissingProgramIsAFailureToStart) {
    SystemProcessRunner runner;
    ProcessRequest request;
    request.argv = {"orbeka-no-such-program"};
    auto outcome = runner.run(request);
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error().find("orbeka-no-such-program"), std::string::npos);
}

}  // namespace
}  // namespace orbeka::io
