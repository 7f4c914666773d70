// The printing parts that need Qt: a serial line (a pseudo-terminal pair from socat stands in
// for the printer) and the HTML receipt through a hidden web page into a PDF.

#include "io/child_process.h"
#include "printing/html/web_html_printer.h"
#include "printing/serial/qt_serial_ports.h"
#include "printing/system_printing.h"
#include "support/loopback_http.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

// POSIX leaves it to the program to declare this variable; posix_spawnp needs it to hand the
// environment to socat.
extern char** environ;

using namespace orbeka;
using namespace orbeka::printing;
using namespace std::chrono_literals;
using orbeka::testing::TempDir;

namespace {

// Two linked pseudo-terminals: what is written to `printerSide()`'s twin is read here.
class PtyPair {
  public:
    // Starts socat and returns once both link paths exist, because opening either one earlier
    // would fail.
    PtyPair() {
        // Raw mode without echo keeps the terminal layer from translating or repeating bytes, so
        // binary data passes unchanged. The link gives a known path to a pseudo-terminal whose
        // real name is only decided when it is created.
        const std::string a = "pty,raw,echo=0,link=" + (dir_ / "host").string();
        const std::string b = "pty,raw,echo=0,link=" + (dir_ / "printer").string();
        std::vector<std::string> args = {"socat", a, b};
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must neither change nor go away
        // before the spawn. The null entry marks the end of the list.
        for (auto& s : args) argv.push_back(s.data());
        argv.push_back(nullptr);
        // The function returns an error number rather than -1, so anything but zero is a failure.
        if (::posix_spawnp(&pid_, "socat", nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("socat cannot be started (is it installed?)");
        // Waits at most 200 × 25 ms, about 5 seconds. Running out is not reported here; the test
        // then fails when it uses the path.
        for (int i = 0; i < 200 && !(std::filesystem::exists(dir_ / "host") &&
                                     std::filesystem::exists(dir_ / "printer"));
             ++i)
            std::this_thread::sleep_for(25ms);
    }
    // The child is stopped and reaped here, before the members are destroyed, so socat has ended
    // by the time its directory goes away. Without waitpid it would remain as a zombie.
    ~PtyPair() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    std::string hostSide() const { return (dir_ / "host").string(); }
    std::string printerSide() const { return (dir_ / "printer").string(); }

  private:
    TempDir dir_;
    pid_t pid_ = -1;
};

// Reads from `path` until `size` bytes came or nothing more comes for a while.
std::string readUpTo(const std::string& path, std::size_t size) {
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY);
    std::string data;
    char buffer[4096];
    while (data.size() < size) {
        pollfd entry{fd, POLLIN, 0};
        // The 3 seconds start afresh for each read, so they limit the silence between bytes, not
        // the whole transfer. A timeout and a poll error both end the loop with what has arrived.
        if (::poll(&entry, 1, 3000) <= 0) break;
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        // The last read may bring more than was asked for. The surplus is kept, so a test
        // comparing sizes notices extra bytes.
        data.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

}  // namespace

TEST(QtSerialPorts, TheBytesReachTheOtherEndOfTheLine) {
    PtyPair pty;
    std::string data;
    // Covers each byte value, including those a terminal would interpret if it were not raw, and
    // is long enough to need several chunks.
    for (int i = 0; i < 6000; ++i) data.push_back(static_cast<char>(i % 256));
    std::string received;
    // The reader has to run alongside the print: a pseudo-terminal buffers only a limited amount,
    // and the writer would stall with nobody draining it.
    std::thread reader([&] { received = readUpTo(pty.printerSide(), data.size()); });
    QtSerialPorts ports(std::vector<SerialPortEntry>{{pty.hostSide(), ""}});
    const Done printed = printOverSerial(ports, pty.hostSide(), data);
    // Joined before the first assertion, because ASSERT_TRUE leaves the function on failure and
    // destroying a thread that is still joinable ends the program.
    reader.join();
    ASSERT_TRUE(printed.ok()) << printed.error();
    EXPECT_EQ(received.size(), data.size());
    EXPECT_TRUE(received == data);

    // Closed after the print: the same port opens again.
    EXPECT_TRUE(ports.open(pty.hostSide()).ok());
}

TEST(QtSerialPorts, AMissingPortFailsToOpenAndAnUnlistedOneIsNotTried) {
    // The port is listed, so the print gets past the list check and fails at the opening itself.
    QtSerialPorts ports(std::vector<SerialPortEntry>{{"/nonexistent/ttyS99", ""}});
    const Done printed = printOverSerial(ports, "/nonexistent/ttyS99", "x");
    ASSERT_FALSE(printed.ok());
    EXPECT_EQ(printed.error().rfind("Ouverture du port série impossible: ", 0), 0u)
        << printed.error();

    // A line that works, but that the list does not give: nothing reaches it.
    PtyPair pty;
    std::string received;
    // Asks for a single byte, so even the smallest leak would be seen. With nothing sent it gives
    // up after 3 seconds and returns an empty string.
    std::thread reader([&] { received = readUpTo(pty.printerSide(), 1); });
    // Built without an explicit list, so the pseudo-terminal is not among its ports although it
    // exists and works.
    QtSerialPorts systemOnly;
    const Done refused = printOverSerial(systemOnly, pty.hostSide(), "x");
    reader.join();
    EXPECT_EQ(refused.ok() ? "" : refused.error(), kUnknownSerialPort);
    EXPECT_EQ(received, "");
}

TEST(WebHtmlPrinter, PrintsTheReceiptToAPdfAndFetchesNothing) {
    TempDir dir;
    const std::string pdf = (dir / "receipt.pdf").string();
    // Atomic because the server handles requests on its own threads while the test reads the
    // count.
    std::atomic<int> fetched{0};
    orbeka::testing::LoopbackHttp web;
    // Matches any path, so a request for the stylesheet or for the image would be counted alike.
    web.server.Get(".*", [&](const httplib::Request&, httplib::Response& response) {
        ++fetched;
        response.set_content("body { color: red }", "text/css");
    });
    web.start();

    WebHtmlPrinter printer(nullptr, QString::fromStdString(pdf));
    std::optional<Result<bool>> answer;
    // The page refers to a stylesheet and an image on the local server, which must not be
    // requested, and to one image embedded as a data URL, which needs no request.
    printer.print(
        "<!doctype html><html><head><meta charset=\"utf-8\"><link rel=\"stylesheet\" "
        "href=\"" +
            web.url("/style.css") +
            "\"></head><body><h1>Ma boutique</h1>"
            "<p>Reçu #POS_CAISSE1_42</p><img src=\"" +
            web.url("/pixel.png") +
            "\"><img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\"></body></html>",
        [&](Result<bool> printed) { answer = std::move(printed); });
    QElapsedTimer waited;
    waited.start();
    // The answer arrives through Qt's event loop, so the test has to keep processing events;
    // merely sleeping would block the print it waits for. The limit is 60 seconds.
    while (!answer && waited.elapsed() < 60'000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);

    ASSERT_TRUE(answer.has_value()) << "no answer from the print";
    ASSERT_TRUE(answer->ok()) << answer->error();
    EXPECT_TRUE(answer->value());
    io::SystemProcessRunner runner;
    io::ProcessRequest request;
    // The dash sends the extracted text to standard output, where the runner captures it.
    request.argv = {"pdftotext", pdf, "-"};
    const auto text = runner.run(request);
    ASSERT_TRUE(text.ok() && text.value().succeeded())
        << (text.ok() ? text.value().err : text.error());
    // Finding the number as text shows that the page was really rendered into the PDF; the
    // accented word below shows that its UTF-8 was read correctly.
    EXPECT_NE(text.value().out.find("#POS_CAISSE1_42"), std::string::npos) << text.value().out;
    EXPECT_NE(text.value().out.find("Reçu"), std::string::npos) << text.value().out;
    EXPECT_EQ(fetched, 0);
}

// A shop's till must not print its receipts into a file, nor list other devices as printer
// ports, because its environment says so: only a test build listens.
TEST(PrintingTestHooks, TheEnvironmentIsHeardOnlyInATestBuild) {
    ::setenv("ORBEKA_PRINT_TO_PDF", "/tmp/receipt.pdf", 1);
    ::setenv("ORBEKA_TEST_SERIAL_PORTS", "/tmp/a/ttyPRINTER::/tmp/b/tty", 1);
    // The variables are removed right after this call, so the hooks must hold their own values by
    // then.
    const PrintingTestHooks hooks = printingTestHooks();
    ::unsetenv("ORBEKA_PRINT_TO_PDF");
    ::unsetenv("ORBEKA_TEST_SERIAL_PORTS");

    std::vector<std::string> ports;
    // The doubled colon in the variable encloses an empty name; the expected list of two ports
    // shows that it is dropped.
    for (const SerialPortEntry& port : hooks.serialPorts) ports.push_back(port.name);
#if ORBEKA_TEST_HOOKS
    EXPECT_EQ(hooks.pdfFile, "/tmp/receipt.pdf");
    EXPECT_EQ(ports, (std::vector<std::string>{"/tmp/a/ttyPRINTER", "/tmp/b/tty"}));
#else
    EXPECT_EQ(hooks.pdfFile, "");
    EXPECT_EQ(ports, std::vector<std::string>{});
#endif
    // The environment is read again on each call: with the variable gone the file is empty in
    // either kind of build.
    EXPECT_TRUE(printingTestHooks().pdfFile.isEmpty());
}

// A main of its own is needed because Qt must be set up before the tests. The variables are set
// before QApplication is constructed, since it picks its platform then, and the final 0 keeps a
// value the caller has already set.
int main(int argc, char** argv) {
    // No display is needed: the page is never shown. As root, Chromium's sandbox cannot start.
    if (!::getenv("DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Runs while app is still alive, which the page and its event processing require.
    return RUN_ALL_TESTS();
}
