/*
 * Checks the CUPS spooler at two levels. With the fake runner no process starts: a test reads the
 * recorded request or prepares the outcome, and compares arguments, input and messages. With the
 * system runner, small shell scripts named lp and lpstat are written to a temporary folder and
 * OnlyOnPath makes that folder the whole PATH, so it has to live as long as the spooler calls. The
 * printer list parser and the UTF-8 decoder are also called directly.
 */
#include "printing/spooler/spooler.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <sstream>

using namespace orbeka;
using namespace orbeka::printing;
using namespace std::chrono_literals;
using orbeka::testing::TempDir;

namespace {

// Builds the outcome of a process that ended by itself. The error text comes before the output,
// since most cases here need only the former.
io::ProcessOutcome exited(int code, std::string err = "", std::string out = "") {
    io::ProcessOutcome outcome;
    outcome.exitCode = code;
    outcome.err = std::move(err);
    outcome.out = std::move(out);
    return outcome;
}

// A file that cannot be opened reads as empty, so a script that did not run shows up as a failed
// comparison.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Puts only `dir` on PATH for the test's length: the tools found there are the ones we wrote.
class OnlyOnPath {
  public:
    explicit OnlyOnPath(const std::filesystem::path& dir) {
        // Copied at once: setenv below may invalidate the pointer that getenv returned.
        if (const char* path = ::getenv("PATH")) saved_ = path;
        ::setenv("PATH", dir.c_str(), 1);
    }
    ~OnlyOnPath() { ::setenv("PATH", saved_.c_str(), 1); }

  private:
    std::string saved_;
};

void writeTool(const std::filesystem::path& path, const std::string& body) {
    // The script sets a PATH of its own, since the one it inherits from OnlyOnPath holds only the
    // test's folder, without cat or sleep. The temporary stream closes at the semicolon, before
    // anything runs the file.
    std::ofstream(path) << "#!/bin/sh\nPATH=/usr/bin:/bin\n" << body;
    // Gives the owner the execute bit, which a newly written file lacks and without which the
    // script could not be started.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace

TEST(CupsSpooler, RunsLpInRawModeWithTheDestinationAsOneArgument) {
    struct Case {
        const char* label;
        std::optional<std::string> printer;
        std::vector<std::string> argv;
    };
    const Case cases[] = {
        {"no printer: the default destination", std::nullopt, {"lp", "-o", "raw"}},
        {"an empty name: the default destination", "", {"lp", "-o", "raw"}},
        {"a name with spaces stays whole",
         "Caisse principale",
         {"lp", "-o", "raw", "-d", "Caisse principale"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        io::FakeProcessRunner runner;
        CupsSpooler spooler(runner);
        // The length is given because the third byte is NUL: built from the literal alone, the
        // string would stop after two bytes.
        ASSERT_TRUE(spooler.printRaw(c.printer, std::string("\x1b@\0\xff", 4)).ok());
        // One request only: the default destination is left to lp and not looked up by a first
        // command.
        ASSERT_EQ(runner.requests.size(), 1u);
        EXPECT_EQ(runner.requests[0].argv, c.argv);
        EXPECT_EQ(runner.requests[0].input, std::string("\x1b@\0\xff", 4));
    }
}

TEST(CupsSpooler, EachWayLpCanFailHasItsMessage) {
    io::ProcessOutcome killed;
    killed.end = io::ProcessOutcome::End::KilledAtDeadline;
    // Ended by a signal, yet with error text: the expected message is the one of a refusal, built
    // from that text without its newline.
    io::ProcessOutcome signalled;
    signalled.end = io::ProcessOutcome::End::Signalled;
    signalled.signal = 9;
    signalled.err = "lp: interrompu\n";
    struct Case {
        const char* label;
        Result<io::ProcessOutcome> answer;
        std::string error;  // empty: success
    };
    // The prefix tells the stage: "indisponible" if lp did not start, "échouée" if it was cut off
    // at the deadline, "refusée" if it ran and ended otherwise than with exit code 0. The bytes EF
    // BF BD are U+FFFD, put in place of E9 and of FF, each of which is invalid where it stands.
    const Case cases[] = {
        {"success, whatever it wrote", exited(0, "avertissement", "request id is Q-1"), ""},
        {"refused: its trimmed error output",
         exited(1, "  lp: The printer or class does not exist.\n"),
         "Impression refusée: lp: The printer or class does not exist."},
        {"refused in silence: the prefix alone", exited(1), "Impression refusée: "},
        {"refused with bytes that are not UTF-8", exited(2, "caf\xe9 \xff\n"),
         "Impression refusée: caf\xEF\xBF\xBD \xEF\xBF\xBD"},
        {"ended by a signal", signalled, "Impression refusée: lp: interrompu"},
        {"cannot be started", fail("lp: No such file or directory"),
         "Impression système indisponible: lp: No such file or directory"},
        {"still running at the deadline", killed, "Impression échouée: did not finish in time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        io::FakeProcessRunner runner;
        runner.answer = [&](const io::ProcessRequest&) { return c.answer; };
        const Done printed = CupsSpooler(runner).printRaw("Q", "x");
        EXPECT_EQ(printed.ok() ? "" : printed.error(), c.error);
    }
}

TEST(ParsePrinterList, OneNamePerLineWithoutEndsOrBlanks) {
    struct Case {
        const char* label;
        std::string output;
        std::vector<std::string> names;
    };
    // Trimming comes before the test for blanks: "  \r" is reduced to nothing and dropped, while "
    // Caisse  \r" keeps its name.
    const Case cases[] = {
        {"LF, last line CR LF", "Caisse\nCuisine\nBar\r\n", {"Caisse", "Cuisine", "Bar"}},
        {"blank and white lines", "\n  \r\nCaisse\n\n\t\nBar", {"Caisse", "Bar"}},
        {"surrounding spaces", "  Caisse  \r\n", {"Caisse"}},
        {"nothing", "", {}},
        {"not UTF-8", "Caf\xe9\n", {"Caf\xEF\xBF\xBD"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(parsePrinterList(c.output), c.names);
    }
}

TEST(DecodeUtf8Lossy, KeepsValidTextAndReplacesEachBadByte) {
    // One U+FFFD per bad byte, not per bad sequence: C0 AF gives two and ED A0 80 gives three.
    const std::pair<std::string, std::string> cases[] = {
        {"Reçu €😀", "Reçu €😀"},
        {"\xc3", "\xEF\xBF\xBD"},                                  // cut short
        {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
        {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"a\x80z", "a\xEF\xBF\xBDz"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(decodeUtf8Lossy(bytes), text);
}

// The same through real child processes: tools of our own stand in for CUPS's on PATH.
TEST(CupsSpoolerWithRealTools, ArgumentsAndBytesReachLpUntouched) {
    TempDir dir;
    // This lp writes each argument on a line of its own, then copies its input. The quoted "$@"
    // keeps "Caisse du bar" as one line; a name split on the way would show as three.
    writeTool(dir / "lp", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                              (dir / "args").string() + "'\ncat > '" + (dir / "input").string() +
                              "'\n");
    // Declared after dir, so it is destroyed first and PATH is restored before the folder goes.
    OnlyOnPath path(dir.path());
    io::SystemProcessRunner runner;
    // All 256 byte values, including NUL and both line end characters, which text handling would
    // be likely to change.
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    const Done printed = CupsSpooler(runner).printRaw("Caisse du bar", all);
    ASSERT_TRUE(printed.ok()) << printed.error();
    EXPECT_EQ(readFile(dir / "args"), "-o\nraw\n-d\nCaisse du bar\n");
    EXPECT_EQ(readFile(dir / "input"), all);
}

TEST(CupsSpoolerWithRealTools, RefusalStuckLpAndMissingTools) {
    TempDir dir;
    OnlyOnPath path(dir.path());
    io::SystemProcessRunner runner;
    // Deadlines far below the 30 s that the stuck lp sleeps, so the test ends quickly.
    CupsSpooler spooler(runner, {300ms, 300ms});

    // No CUPS tools at all.
    const Done missing = spooler.printRaw(std::nullopt, "x");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().rfind("Impression système indisponible: ", 0), 0u) << missing.error();
    // A listing that cannot be run gives an empty list, not an error as printRaw() does.
    EXPECT_EQ(spooler.printers(), std::vector<std::string>{});

    // The script reads its whole input before refusing, so the parent is not left writing to a
    // pipe that nobody reads.
    writeTool(dir / "lp", "cat >/dev/null\necho 'lp: Destination « Q » inconnue.' >&2\nexit 1\n");
    const Done refused = spooler.printRaw("Q", "x");
    EXPECT_EQ(refused.ok() ? "" : refused.error(),
              "Impression refusée: lp: Destination « Q » inconnue.");

    // A scheduler that never answers must not hold the worker: killed at the deadline.
    writeTool(dir / "lp", "exec sleep 30\n");
    // exec turned the shell itself into sleep, so the kill hits the process that holds the pipes.
    // Called as a child, sleep could outlive the shell and keep them open.
    const Done stuck = spooler.printRaw("Q", "x");
    EXPECT_EQ(stuck.ok() ? "" : stuck.error(), "Impression échouée: did not finish in time");

    // Exits with 3 unless the first argument is -e, so the names come back only if the spooler
    // asked with that option. The blank line, the spaces and the CRs must be gone from the result.
    writeTool(dir / "lpstat",
              "[ \"$1\" = -e ] || exit 3\nprintf 'Caisse\\n\\nCuisine\\r\\n  \\nBar\\r\\n'\n");
    EXPECT_EQ(spooler.printers(), (std::vector<std::string>{"Caisse", "Cuisine", "Bar"}));
    // It prints a name and then fails: the output of a failed listing is not used, not even in
    // part.
    writeTool(dir / "lpstat", "echo Caisse\necho 'lpstat: erreur' >&2\nexit 1\n");
    EXPECT_EQ(spooler.printers(), std::vector<std::string>{});
}
