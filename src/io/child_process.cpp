#include "io/child_process.h"

#include <thread>
#include <utility>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <optional>
#include <string_view>
#include <utility>
#else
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

namespace {

// A kernel handle that closes itself.
struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    Handle(Handle&& other) noexcept : h(std::exchange(other.h, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            h = std::exchange(other.h, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset() {
        if (h) CloseHandle(h);
        h = nullptr;
    }
};

std::optional<std::wstring> wideOf(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), size);
    return wide;
}

std::string systemText(DWORD code) {
    wchar_t* raw = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
    std::string text;
    if (length > 0) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, raw, static_cast<int>(length), nullptr, 0,
                                             nullptr, nullptr);
        text.resize(static_cast<std::size_t>(std::max(size, 0)));
        WideCharToMultiByte(CP_UTF8, 0, raw, static_cast<int>(length), text.data(), size, nullptr,
                            nullptr);
    }
    if (raw) LocalFree(raw);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty()) text = "system error";
    return text + " (os error " + std::to_string(code) + ")";
}

// A Windows program receives one command line and splits it itself; the C runtime's rules
// (which CommandLineToArgvW shares) give back each argument unchanged when it is quoted so:
// backslashes are literal except before a quote, where they and the quote are escaped.
void appendArgument(std::wstring& line, const std::wstring& argument) {
    line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    for (auto it = argument.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != argument.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            line.append(backslashes * 2, L'\\');  // the closing quote must stay a quote
            break;
        }
        if (*it == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += *it;
    }
    line += L'"';
}

bool isBatchFile(const std::wstring& program) {
    const auto dot = program.find_last_of(L'.');
    if (dot == std::wstring::npos || program.find_first_of(L"\\/", dot) != std::wstring::npos)
        return false;
    std::wstring ext = program.substr(dot);
    for (auto& c : ext) c = static_cast<wchar_t>(std::towlower(c));
    return ext == L".bat" || ext == L".cmd";
}

// One end of a pipe to the child, read or written with overlapped I/O so that one thread can
// wait for the child, its output and its input at once, and give up on all of them at the
// deadline. Anonymous pipes cannot do overlapped I/O: each pipe is a named one of our own.
class Channel {
  public:
    enum class Direction { FromChild, ToChild };

    ~Channel() { close(); }

    // The child's end, inheritable, or an empty handle on failure.
    Handle open(Direction direction) {
        static std::atomic<unsigned long> serial{0};
        direction_ = direction;
        const std::wstring name = L"\\\\.\\pipe\\orbeka-child-" +
                                  std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(serial++);
        const bool fromChild = direction == Direction::FromChild;
        pipe_.h = CreateNamedPipeW(name.c_str(),
                                   (fromChild ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND) |
                                       FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536,
                                   0, nullptr);
        if (pipe_.h == INVALID_HANDLE_VALUE) pipe_.h = nullptr;
        event_.h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!pipe_.h || !event_.h) return Handle();
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        return Handle(CreateFileW(
            name.c_str(),
            fromChild ? GENERIC_WRITE | FILE_READ_ATTRIBUTES : GENERIC_READ | FILE_WRITE_ATTRIBUTES,
            0, &inheritable, OPEN_EXISTING, 0, nullptr));
    }

    bool isOpen() const { return pipe_.h != nullptr; }
    bool pending() const { return pending_; }
    HANDLE event() const { return event_.h; }

    // Starts the next read, or the next write of `input` from `offset`.
    void start(const std::string& input = {}, std::size_t offset = 0) {
        if (!isOpen() || pending_) return;
        overlapped_ = OVERLAPPED{};
        overlapped_.hEvent = event_.h;
        BOOL started;
        if (direction_ == Direction::FromChild) {
            started = ReadFile(pipe_.h, buffer_, sizeof buffer_, nullptr, &overlapped_);
        } else {
            const DWORD chunk =
                static_cast<DWORD>(std::min<std::size_t>(input.size() - offset, 65536));
            started = WriteFile(pipe_.h, input.data() + offset, chunk, nullptr, &overlapped_);
        }
        // Done at once or later, the event tells; anything else means the child's end is gone.
        if (started || GetLastError() == ERROR_IO_PENDING) {
            pending_ = true;
        } else {
            close();
        }
    }

    // After the event: the bytes moved, or nothing once the pipe has ended (then it is closed).
    std::optional<std::string_view> finish() {
        DWORD moved = 0;
        const BOOL ok = GetOverlappedResult(pipe_.h, &overlapped_, &moved, FALSE);
        pending_ = false;
        if (!ok) {
            close();
            return std::nullopt;
        }
        return std::string_view(buffer_, moved);
    }

    // A pending operation is cancelled and waited for: the kernel must not write into a buffer
    // that is gone.
    void close() {
        if (pending_) {
            DWORD ignored = 0;
            CancelIoEx(pipe_.h, &overlapped_);
            GetOverlappedResult(pipe_.h, &overlapped_, &ignored, TRUE);
            pending_ = false;
        }
        pipe_.reset();
    }

  private:
    Direction direction_ = Direction::FromChild;
    Handle pipe_;
    Handle event_;
    OVERLAPPED overlapped_{};
    bool pending_ = false;
    char buffer_[16384];
};

// The child inherits its three standard handles and nothing else: a handle of ours that a
// child kept (a socket, another child's pipe) would outlive us in it.
class InheritOnly {
  public:
    explicit InheritOnly(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        ready_ =
            InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
            UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                      handles_.size() * sizeof(HANDLE), nullptr, nullptr);
    }
    ~InheritOnly() {
        if (list_) DeleteProcThreadAttributeList(list_);
    }
    InheritOnly(const InheritOnly&) = delete;
    InheritOnly& operator=(const InheritOnly&) = delete;

    bool ready() const { return ready_; }
    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

  private:
    std::vector<HANDLE> handles_;
    std::vector<char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    bool ready_ = false;
};

// A started child: its process and our ends of its pipes.
struct Child {
    Handle process;
    Channel in, out, err;
};

Done spawn(const ProcessRequest& request, Child& child) {
    std::vector<std::wstring> args;
    for (const auto& arg : request.argv) {
        if (arg.find('\0') != std::string::npos)
            return fail("an argument holds a NUL character: " + request.argv[0]);
        auto wide = wideOf(arg);
        if (!wide) return fail("an argument is not UTF-8: " + request.argv[0]);
        args.push_back(std::move(*wide));
    }
    // The program's name ends at the next quote, whatever comes before it.
    if (args[0].find(L'"') != std::wstring::npos)
        return fail(request.argv[0] + ": a program name cannot hold a quote");
    // CreateProcess hands a batch file to cmd.exe, which reads its arguments as commands.
    if (isBatchFile(args[0]))
        return fail(request.argv[0] +
                    ": batch files are not run (cmd.exe would interpret their "
                    "arguments)");
    std::wstring line = L"\"" + args[0] + L"\"";
    for (std::size_t i = 1; i < args.size(); ++i) appendArgument(line, args[i]);

    Handle childIn = child.in.open(Channel::Direction::ToChild);
    Handle childOut, childErr;
    if (request.discardOutput) {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        childOut = Handle(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inheritable, OPEN_EXISTING, 0, nullptr));
        if (childOut.h)
            DuplicateHandle(GetCurrentProcess(), childOut.h, GetCurrentProcess(), &childErr.h, 0,
                            TRUE, DUPLICATE_SAME_ACCESS);
    } else {
        childOut = child.out.open(Channel::Direction::FromChild);
        childErr = child.err.open(Channel::Direction::FromChild);
    }
    if (!childIn.h || !childOut.h || !childErr.h)
        return fail("cannot create pipes: " + systemText(GetLastError()));

    InheritOnly inherit({childIn.h, childOut.h, childErr.h});
    if (!inherit.ready())
        return fail("cannot limit the inherited handles: " + systemText(GetLastError()));
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = childIn.h;
    startup.StartupInfo.hStdOutput = childOut.h;
    startup.StartupInfo.hStdError = childErr.h;
    startup.lpAttributeList = inherit.list();
    PROCESS_INFORMATION started{};
    // CREATE_NO_WINDOW: a console tool must not flash a console window over the till.
    if (!CreateProcessW(
            nullptr, line.data(), nullptr, nullptr, TRUE,
            CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW, nullptr,
            nullptr, &startup.StartupInfo, &started))
        return fail(request.argv[0] + ": " + systemText(GetLastError()));
    child.process = Handle(started.hProcess);
    CloseHandle(started.hThread);
    // Only the child holds its ends now (ours close here): its end of the pipes is then the
    // pipes' end.
    return done();
}

// As on POSIX systems: the input is written and both outputs drained until the child closes
// them or the deadline, and the child's end, not the pipes' (a grandchild may hold them), ends
// the wait, once what is already in them has been taken. True when the child has ended.
bool pump(Child& child, const ProcessRequest& request, std::chrono::steady_clock::time_point until,
          ProcessOutcome& outcome) {
    Channel& in = child.in;
    Channel& out = child.out;
    Channel& err = child.err;
    const auto keep = [&](std::string& into, std::string_view data) {
        if (into.size() < request.maxOutputBytes)
            into.append(data.substr(0, request.maxOutputBytes - into.size()));
    };
    std::size_t written = 0;
    if (request.input.empty()) in.close();
    in.start(request.input, written);
    out.start();
    err.start();
    bool exited = false;
    while (in.isOpen() || out.isOpen() || err.isOpen()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (exited) in.close();  // nobody left to read it
        HANDLE waits[4];
        Channel* owners[4];
        DWORD count = 0;
        for (Channel* channel : {&in, &out, &err}) {
            if (!channel->pending()) continue;
            waits[count] = channel->event();
            owners[count++] = channel;
        }
        if (!exited) {
            waits[count] = child.process.h;
            owners[count++] = nullptr;
        }
        if (count == 0) break;
        const DWORD wait =
            static_cast<DWORD>(std::min<long long>(left.count(), exited ? 50 : 1 << 30));
        const DWORD ready = WaitForMultipleObjects(count, waits, FALSE, wait);
        if (ready == WAIT_TIMEOUT) {
            if (exited) break;
            continue;
        }
        if (ready >= WAIT_OBJECT_0 + count) break;
        Channel* channel = owners[ready - WAIT_OBJECT_0];
        if (!channel) {
            exited = true;
            continue;
        }
        const auto moved = channel->finish();
        if (channel == &in) {
            if (moved) written += moved->size();
            if (!moved || written >= request.input.size())
                in.close();  // done, or the child stopped reading
            else
                in.start(request.input, written);
            continue;
        }
        if (moved) {
            keep(channel == &out ? outcome.out : outcome.err, *moved);
            channel->start();
        }
    }
    in.close();
    out.close();
    err.close();
    return exited;
}

// Waits for the child's end until the deadline; then leaves it running or kills it, as asked.
void reap(const Handle& process, bool exited, const ProcessRequest& request,
          std::chrono::steady_clock::time_point until, ProcessOutcome& outcome) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (exited || WaitForSingleObject(process.h, static_cast<DWORD>(std::max<long long>(
                                                     left.count(), 0))) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process.h, &code);
        outcome.end = ProcessOutcome::End::Exited;
        outcome.exitCode = static_cast<int>(code);
        return;
    }
    if (request.leaveRunningAtDeadline) {
        // Nothing to reap on Windows: closing our handle lets the system forget the process.
        outcome.end = ProcessOutcome::End::StillRunning;
        return;
    }
    TerminateProcess(process.h, 1);
    WaitForSingleObject(process.h, 10'000);
    outcome.end = ProcessOutcome::End::KilledAtDeadline;
}

}  // namespace

Result<ProcessOutcome> SystemProcessRunner::run(const ProcessRequest& request) {
    if (request.argv.empty() || request.argv[0].empty()) return fail("no program to run");
    Child child;
    if (auto spawned = spawn(request, child); !spawned.ok()) return fail(spawned.error());
    const auto until = std::chrono::steady_clock::now() + request.deadline;
    ProcessOutcome outcome;
    const bool exited = pump(child, request, until, outcome);
    reap(child.process, exited, request, until, outcome);
    return outcome;
}

#else

namespace {

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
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

void reapLater(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// A started child and our ends of its pipes (closed where there is nothing to exchange).
struct Child {
    pid_t pid = 0;
    Fd in, out, err;
};

// How the pump left the child: ended (with its status) or still running.
struct Pumped {
    bool exited = false;
    int status = 0;
};

Result<Child> spawn(const ProcessRequest& request) {
    Pipe in, out, err;
    if (!in.open() || !out.open() || !err.open())
        return fail(std::string("cannot create pipes: ") + std::strerror(errno));

    FileActions files;
    posix_spawn_file_actions_adddup2(&files.actions, in.read.fd, STDIN_FILENO);
    if (request.discardOutput) {
        posix_spawn_file_actions_addopen(&files.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_adddup2(&files.actions, out.write.fd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&files.actions, err.write.fd, STDERR_FILENO);
    }
    std::vector<std::string> args = request.argv;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child child;
    if (const int error =
            ::posix_spawnp(&child.pid, argv[0], &files.actions, nullptr, argv.data(), environ);
        error != 0)
        return fail(request.argv[0] + ": " + std::strerror(error));
    // Our ends only: the child's are closed with the pipes.
    child.in.fd = std::exchange(in.write.fd, -1);
    if (!request.discardOutput) {
        child.out.fd = std::exchange(out.read.fd, -1);
        child.err.fd = std::exchange(err.read.fd, -1);
    }
    for (Fd* fd : {&child.in, &child.out, &child.err})
        if (fd->fd >= 0) ::fcntl(fd->fd, F_SETFL, O_NONBLOCK);
    if (request.input.empty()) child.in.reset();
    return child;
}

// Writes the input and drains both outputs until the child closes them (or the deadline), so
// that a child blocked on a full pipe never stalls us, and we never stall it. A grandchild may
// keep the pipes open after the child ended (a browser started by a launcher): the child's end,
// not the pipes', ends the wait.
Pumped pump(Child& child, const ProcessRequest& request,
            std::chrono::steady_clock::time_point until, ProcessOutcome& outcome) {
    Fd& in = child.in;
    Fd& out = child.out;
    Fd& err = child.err;
    std::size_t written = 0;
    const auto keep = [&](std::string& into, const char* data, std::size_t n) {
        if (into.size() < request.maxOutputBytes)
            into.append(data, std::min(n, request.maxOutputBytes - into.size()));
    };
    // A child that stopped reading its input must not end this process with SIGPIPE.
    PipeSignalBlocked quiet;
    Pumped pumped;
    while (out.fd >= 0 || err.fd >= 0 || in.fd >= 0) {
        pumped.exited = pumped.exited || ::waitpid(child.pid, &pumped.status, WNOHANG) == child.pid;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (pumped.exited) in.reset();  // nobody left to read it
        pollfd fds[3];
        nfds_t count = 0;
        Fd* owners[3];
        for (Fd* fd : {&in, &out, &err}) {
            if (fd->fd < 0) continue;
            fds[count] = {fd->fd, static_cast<short>(fd == &in ? POLLOUT : POLLIN), 0};
            owners[count++] = fd;
        }
        // Once the child has ended, only what is already in the pipes is taken.
        const int wait =
            pumped.exited ? 0 : static_cast<int>(std::min<long long>(left.count(), 100));
        const int ready = ::poll(fds, count, wait);
        if (ready < 0 && errno != EINTR) break;
        if (pumped.exited && ready == 0) break;
        for (nfds_t i = 0; ready > 0 && i < count; ++i) {
            if (fds[i].revents == 0) continue;
            Fd& fd = *owners[i];
            if (&fd == &in) {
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
                keep(&fd == &out ? outcome.out : outcome.err, buffer, static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                fd.reset();
        }
    }
    return pumped;
}

// Waits for the child's end until the deadline; then leaves it running or kills it, as asked.
void reap(pid_t pid, Pumped pumped, const ProcessRequest& request,
          std::chrono::steady_clock::time_point until, ProcessOutcome& outcome) {
    for (;;) {
        const bool ended = pumped.exited || ::waitpid(pid, &pumped.status, WNOHANG) == pid;
        if (ended) {
            if (WIFEXITED(pumped.status)) {
                outcome.end = ProcessOutcome::End::Exited;
                outcome.exitCode = WEXITSTATUS(pumped.status);
            } else {
                outcome.end = ProcessOutcome::End::Signalled;
                outcome.signal = WTERMSIG(pumped.status);
            }
            return;
        }
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (request.leaveRunningAtDeadline) {
        reapLater(pid);
        outcome.end = ProcessOutcome::End::StillRunning;
        return;
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.end = ProcessOutcome::End::KilledAtDeadline;
}

}  // namespace

Result<ProcessOutcome> SystemProcessRunner::run(const ProcessRequest& request) {
    if (request.argv.empty() || request.argv[0].empty()) return fail("no program to run");
    auto child = spawn(request);
    if (!child.ok()) return fail(child.error());
    const auto until = std::chrono::steady_clock::now() + request.deadline;
    ProcessOutcome outcome;
    const Pumped pumped = pump(child.value(), request, until, outcome);
    reap(child.value().pid, pumped, request, until, outcome);
    return outcome;
}

#endif

}  // namespace orbeka::io
