/*
 * Runs real child processes through SystemProcessRunner and checks arguments, input, both outputs,
 * exit status, deadlines and start failures. The programs that start are the echo child or a copy
 * of it: its first argument picks its behaviour, and its output is what the assertions read. A
 * result has two layers: ok() tells whether the run took place, and the outcome inside tells how
 * the child ended.
 */
#include "io/child_process.h"
#include "support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace orbeka::io {
namespace {

using namespace std::chrono_literals;
using windows_test::echoChild;
using windows_test::TempDir;
using windows_test::utf8;

// Undoes the echo child's framing, where a NUL follows each argument. Empty pieces are kept, so
// "a", NUL, NUL gives {"a", ""}; text after the last NUL is dropped.
std::vector<std::string> splitNul(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    return parts;
}

bool processEnded(unsigned long pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return true;  // gone already
    // A process object outlives its process while somebody holds a handle to it, so opening it
    // proves nothing. The zero timeout polls: the object is signalled once the process has ended.
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

// The handles this process holds, counted one by one (Wine answers 0 to GetProcessHandleCount).
std::size_t openHandles() {
    std::size_t count = 0;
    // Handle values are multiples of 4, so this probes 4, 8 and so on up to 16380; a higher one
    // would not be counted.
    for (std::uintptr_t value = 4; value < 0x4000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

void endProcess(unsigned long pid) {
    // The wait needs SYNCHRONIZE. TerminateProcess only starts the end, hence the wait of up to
    // five seconds; an id that cannot be opened is skipped.
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
    }
}

TEST(WindowsChildProcess, EachArgumentReachesTheChildUnchanged) {
    // The command line is one string on Windows: every character the C runtime's splitting
    // treats specially, alone and in the combinations that need escaping.
    const std::vector<std::string> arguments = {
        "plain",
        "two words",
        "",
        "say \"hi\"",
        "\"",
        "\\",
        "ends with a backslash\\",
        "C:\\Program Files\\Orbeka\\",
        "\\\\server\\share",
        "back\\\"slash quote",
        "tab\there",
        "line\nbreak",
        "%PATH% & | < > ^ !",
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
        "a\\\\\"b",
        " ",
    };
    SystemProcessRunner runner;
    ProcessRequest request;
    request.argv = {utf8(echoChild()), "args"};
    // The child echoes from argv[2] on, so "args" itself does not come back. Quoting is the hard
    // part: a lone backslash at the end of a quoted argument would escape the closing quote.
    request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
    request.deadline = 20s;
    auto ran = runner.run(request);
    ASSERT_TRUE(ran.ok()) << ran.error();
    ASSERT_TRUE(ran.value().succeeded()) << ran.value().describe();
    EXPECT_EQ(splitNul(ran.value().out), arguments);
}

TEST(WindowsChildProcess, AProgramInAFolderWithSpacesStarts) {
    TempDir dir("child");
    // The copy has to keep the name orbeka-echo.exe: under another one the child writes its
    // arguments to a file, not to its output.
    const auto copy = dir / "Program Files (x86)" / "orbeka-echo.exe";
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(echoChild(), copy);
    SystemProcessRunner runner;
    ProcessRequest request;
    request.argv = {utf8(copy), "args", "ok"};
    request.deadline = 20s;
    auto ran = runner.run(request);
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_EQ(ran.value().out, std::string("ok\0", 3));
}

TEST(WindowsChildProcess, InputGoesInAndBothOutputsComeBack) {
    std::string input;
    // Bytes 0 to 250 repeat, so NUL, CR, LF and 0x1A all occur and a text-mode conversion would
    // show. The input exceeds the child's 65,536-byte buffer, so output starts while input is
    // still due, and the runner must feed and drain together.
    for (int i = 0; i < 300'000; ++i) input.push_back(static_cast<char>(i % 251));
    SystemProcessRunner runner;
    ProcessRequest copy;
    copy.argv = {utf8(echoChild()), "stdin"};
    copy.input = input;
    copy.deadline = 20s;
    auto copied = runner.run(copy);
    ASSERT_TRUE(copied.ok()) << copied.error();
    EXPECT_TRUE(copied.value().succeeded()) << copied.value().describe();
    EXPECT_EQ(copied.value().out.size(), input.size());
    EXPECT_TRUE(copied.value().out == input);

    ProcessRequest failing;
    failing.argv = {utf8(echoChild()), "exit", "3", "lp: no such printer"};
    failing.input = std::string(4 << 20, 'x');  // never read: the child ends without it
    failing.deadline = 20s;
    // The child can exit while the runner is still writing 4 MiB to it. The broken pipe must not
    // become the result: the run stays ok() and carries status 3.
    auto failed = runner.run(failing);
    ASSERT_TRUE(failed.ok()) << failed.error();
    EXPECT_EQ(failed.value().end, ProcessOutcome::End::Exited);
    EXPECT_EQ(failed.value().exitCode, 3);
    EXPECT_EQ(failed.value().err, "lp: no such printer");
    EXPECT_EQ(failed.value().describe(), "exited with status 3");

    ProcessRequest discarded = copy;
    discarded.discardOutput = true;
    auto quiet = runner.run(discarded);
    ASSERT_TRUE(quiet.ok()) << quiet.error();
    EXPECT_TRUE(quiet.value().succeeded()) << quiet.value().describe();
    EXPECT_EQ(quiet.value().out, "");

    ProcessRequest limited = copy;
    limited.maxOutputBytes = 1000;
    auto cut = runner.run(limited);
    ASSERT_TRUE(cut.ok()) << cut.error();
    EXPECT_TRUE(cut.value().succeeded()) << cut.value().describe();
    EXPECT_EQ(cut.value().out, input.substr(0, 1000));
}

TEST(WindowsChildProcess, TheDeadlineKillsTheChildAndWaitsForItsEnd) {
    SystemProcessRunner runner;
    ProcessRequest request;
    request.argv = {utf8(echoChild()), "pid-then-sleep"};
    request.deadline = 1500ms;
    auto ran = runner.run(request);
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_EQ(ran.value().end, ProcessOutcome::End::KilledAtDeadline);
    // The id was flushed before the sleep, and output received before the kill is kept.
    const unsigned long pid = std::stoul(ran.value().out);
    EXPECT_TRUE(processEnded(pid));
    endProcess(pid);
}

TEST(WindowsChildProcess, AChildLeftRunningAtTheDeadlineRunsOn) {
    SystemProcessRunner runner;
    ProcessRequest request;
    request.argv = {utf8(echoChild()), "pid-then-sleep"};
    request.deadline = 1500ms;
    request.leaveRunningAtDeadline = true;
    auto ran = runner.run(request);
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_EQ(ran.value().end, ProcessOutcome::End::StillRunning);
    const unsigned long pid = std::stoul(ran.value().out);
    EXPECT_FALSE(processEnded(pid));
    endProcess(pid);
}

// The grandchild inherits the pipes and sleeps for 60 s, so reading until end of file would last
// into the 20 s deadline. The direct child's exit has to finish the run.
TEST(WindowsChildProcess, TheChildsEndEndsTheWaitEvenWhenAGrandchildHoldsThePipes) {
    SystemProcessRunner runner;
    ProcessRequest request;
    request.argv = {utf8(echoChild()), "leave-grandchild"};
    request.deadline = 20s;
    auto ran = runner.run(request);
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_EQ(ran.value().end, ProcessOutcome::End::Exited) << ran.value().describe();
    EXPECT_EQ(ran.value().exitCode, 0);
    // The run may return before the grandchild has written its id, and stoul throws on empty text.
    if (!ran.value().out.empty()) endProcess(std::stoul(ran.value().out));
}

TEST(WindowsChildProcess, NoHandleIsLeftBehindByARun) {
    SystemProcessRunner runner;
    const auto runOnce = [&](bool discard) {
        ProcessRequest request;
        request.argv = {utf8(echoChild()), "stdin"};
        request.input = "ticket";
        request.discardOutput = discard;
        request.deadline = 20s;
        ASSERT_TRUE(runner.run(request).ok());
    };
    runOnce(false);  // whatever the first run sets up once
    const std::size_t before = openHandles();
    // Even i discards the output and odd i collects it, five runs each; one handle leaked per run
    // on either path would raise the count by 5.
    for (int i = 0; i < 10; ++i) runOnce(i % 2 == 0);
    EXPECT_EQ(openHandles(), before);
}

TEST(WindowsChildProcess, WhatCannotBeStartedIsAFailure) {
    TempDir dir("child");
    windows_test::writeFile(dir / "install.bat", "@echo off\r\n");
    const struct {
        std::vector<std::string> argv;
        std::string error;
    } cases[] = {
        {{}, "no program to run"},
        {{utf8(dir / "missing.exe")}, utf8(dir / "missing.exe") + ": "},
        {{utf8(dir / "install.bat"), "x & calc"},
         utf8(dir / "install.bat") +
             ": batch files are not run (cmd.exe would interpret their arguments)"},
        {{"a\"b.exe"}, "a\"b.exe: a program name cannot hold a quote"},
        {{utf8(echoChild()), std::string("nul\0inside", 10)}, "an argument holds a NUL character"},
    };
    SystemProcessRunner runner;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        ProcessRequest request;
        request.argv = c.argv;
        request.deadline = 5s;
        auto ran = runner.run(request);
        ASSERT_FALSE(ran.ok());
        // With position 0, rfind matches only at the start, so the table holds prefixes: what
        // follows the colon for the missing program is not compared.
        EXPECT_EQ(ran.error().rfind(c.error, 0), 0u) << ran.error();
    }
}

}  // namespace
}  // namespace orbeka::io
