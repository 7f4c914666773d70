/*
 * Runs a program with its input and outputs on pipes and reports how it ended, within a deadline.
 * After the spawn, one poll loop feeds the input and drains both outputs; a second loop then waits
 * for the child itself, which may outlive its pipes. What remains at the deadline is either killed
 * or left to a detached thread that reaps it. On Windows the call only reports that it is not
 * supported.
 */
#include "child_process.h"

#include <thread>

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;
#endif

namespace orbeka::io {

std::string ProcessOutcome::describe() const {
    switch (end) {
        case End::Exited:
            return "exited with status " + std::to_string(exitCode);
        case End::Signalled:
            return "killed by signal " + std::to_string(signal);
        case End::KilledAtDeadline:
            return "did not finish in time";
        case End::StillRunning:
            return "still running";
    }
    return {};
}

#if defined(_WIN32)

Result<ProcessOutcome> SystemProcessRunner::run(const ProcessRequest&) {
    return fail("child processes are not supported on Windows yet");
}

#else

namespace {

// Sole owner of a descriptor, with -1 for none. Copying is deleted because a second owner would
// close the same number again, when it might already belong to another file.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

struct Pipe {
    Fd read, write;
    bool open() {
        int fds[2];
        // Close-on-exec keeps the pipe ends out of the child except for the dup2 copies, which
        // lose the flag. Otherwise the child would hold the write end of its own input and never
        // see it end.
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        read.fd = fds[0];
        write.fd = fds[1];
        return true;
    }
};

struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

// Blocks SIGPIPE on this thread for its lifetime and swallows one raised meanwhile.
class PipeSignalBlocked {
  public:
    PipeSignalBlocked() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~PipeSignalBlocked() {
        const timespec now{0, 0};
        // With a zero timeout this only collects what is already pending. It must come before the
        // old mask is restored, or a pending SIGPIPE would be delivered at that moment.
        while (sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    PipeSignalBlocked(const PipeSignalBlocked&) = delete;
    PipeSignalBlocked& operator=(const PipeSignalBlocked&) = delete;

  private:
    sigset_t pipe_{};
    sigset_t previous_{};
};

// Waits in a detached thread so the child does not stay a zombie after it ends; its status is
// dropped.
void reapLater(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

Result<ProcessOutcome> SystemProcessRunner::run(const ProcessRequest& request) {
    if (request.argv.empty() || request.argv[0].empty()) return fail("no program to run");
    Pipe in, out, err;
    if (!in.open() || !out.open() || !err.open())
        return fail(std::string("cannot create pipes: ") + std::strerror(errno));

    FileActions files;
    posix_spawn_file_actions_adddup2(&files.actions, in.read.fd, STDIN_FILENO);
    // With /dev/null the child does not depend on pipes that close when this call returns.
    if (request.discardOutput) {
        posix_spawn_file_actions_addopen(&files.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_adddup2(&files.actions, out.write.fd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&files.actions, err.write.fd, STDERR_FILENO);
    }
    // argv needs writable pointers, and they point into args, so args must not change until the
    // spawn is done.
    std::vector<std::string> args = request.argv;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so errno is not read here.
    if (const int error =
            ::posix_spawnp(&pid, argv[0], &files.actions, nullptr, argv.data(), environ);
        error != 0)
        return fail(request.argv[0] + ": " + std::strerror(error));
    // While this process still held a write end, reading the outputs would never reach end of
    // file; while it held in.read, a write to a child that is gone would not fail with EPIPE.
    in.read.reset();
    out.write.reset();
    err.write.reset();
    if (request.discardOutput) {
        out.read.reset();
        err.read.reset();
    }
    // A ready pipe may have room for only part of the input. A blocking write would then stop the
    // loop, while the child might be waiting for its output to be read.
    for (Fd* fd : {&in.write, &out.read, &err.read}) ::fcntl(fd->fd, F_SETFL, O_NONBLOCK);

    ProcessOutcome outcome;
    std::size_t written = 0;
    // Closing at once lets a child that reads its input see the end straight away.
    if (request.input.empty()) in.write.reset();
    const auto until = std::chrono::steady_clock::now() + request.deadline;
    // Output over the limit is still read but dropped, so the child can go on writing. With a
    // limit of 10 and 8 bytes kept, a chunk of 5 adds min(5, 2) = 2.
    const auto keep = [&](std::string& into, const char* data, std::size_t n) {
        if (into.size() < request.maxOutputBytes)
            into.append(data, std::min(n, request.maxOutputBytes - into.size()));
    };
    // A child that stopped reading its input must not end this process with SIGPIPE.
    PipeSignalBlocked quiet;
    bool exited = false;
    int status = 0;
    // Write the input and drain both outputs until the child closes them (or the deadline), so
    // that a child blocked on a full pipe never stalls us, and we never stall it. A grandchild
    // may keep the pipes open after the child ended (a browser started by a launcher): the
    // child's end, not the pipes', ends the wait.
    while (out.read.fd >= 0 || err.read.fd >= 0 || in.write.fd >= 0) {
        // Once waitpid has returned the pid, the child is reaped and must not be waited for again;
        // the flag stops that, and status keeps the result for the loop below.
        exited = exited || ::waitpid(pid, &status, WNOHANG) == pid;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (exited) in.write.reset();  // nobody left to read it
        pollfd fds[3];
        nfds_t count = 0;
        Fd* owners[3];
        // Closed ends are left out, so positions shift: once the input is done, fds[0] is the
        // child's stdout. owners leads back from a position to its pipe.
        for (Fd* fd : {&in.write, &out.read, &err.read}) {
            if (fd->fd < 0) continue;
            fds[count] = {fd->fd, static_cast<short>(fd == &in.write ? POLLOUT : POLLIN), 0};
            owners[count++] = fd;
        }
        // Once the child has ended, only what is already in the pipes is taken.
        const int wait = exited ? 0 : static_cast<int>(std::min<long long>(left.count(), 100));
        // Waits at most 100 ms even with 2500 left, so the child's end is noticed although a
        // grandchild keeps the pipes open and silent.
        const int ready = ::poll(fds, count, wait);
        if (ready < 0 && errno != EINTR) break;
        if (exited && ready == 0) break;
        for (nfds_t i = 0; ready > 0 && i < count; ++i) {
            // Hang-up and error are reported without being asked for; the read or write below then
            // meets the end of file or the error and closes the pipe.
            if (fds[i].revents == 0) continue;
            Fd& fd = *owners[i];
            if (&fd == &in.write) {
                const ssize_t n =
                    ::write(fd.fd, request.input.data() + written, request.input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == request.input.size())
                    fd.reset();  // done, or the child stopped reading (EPIPE)
                continue;
            }
            char buffer[16384];
            const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
            if (n > 0)
                keep(&fd == &out.read ? outcome.out : outcome.err, buffer,
                     static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                fd.reset();
        }
    }

    // Reached when the pipes are closed, the child has ended or time is up. The child is checked
    // before the clock, so one that ended right at the deadline still reports its own status.
    for (;;) {
        const bool ended = exited || ::waitpid(pid, &status, WNOHANG) == pid;
        if (ended) {
            if (WIFEXITED(status)) {
                outcome.end = ProcessOutcome::End::Exited;
                outcome.exitCode = WEXITSTATUS(status);
            } else {
                outcome.end = ProcessOutcome::End::Signalled;
                outcome.signal = WTERMSIG(status);
            }
            return outcome;
        }
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (request.leaveRunningAtDeadline) {
        reapLater(pid);
        outcome.end = ProcessOutcome::End::StillRunning;
        return outcome;
    }
    ::kill(pid, SIGKILL);
    // A child that ended just before the kill is still unreaped, so its pid cannot have passed to
    // another process. The wait can block because SIGKILL cannot be caught.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.end = ProcessOutcome::End::KilledAtDeadline;
    return outcome;
}

#endif

}  // namespace orbeka::io
