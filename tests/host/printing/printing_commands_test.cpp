/*
 * Calls the printing commands by name with JSON text, as a page would, and checks what reaches
 * each transport and what answer comes back. The fixture registers the commands on fakes for the
 * spooler, the serial ports and the HTML printer, while TCP printing goes to a real loopback
 * listener. Handlers and tests share the fakes, so a test sets up a fake, makes a call and then
 * reads what the fake recorded. The last test works without the registry and checks the filter
 * that limits a spooler to its listed printers.
 */
#include "printing/printing_commands.h"
#include "core/command_table.h"
#include "support/tcp_listener.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <thread>

using namespace orbeka;
using namespace orbeka::printing;
using namespace std::chrono_literals;

namespace {

// Records jobs instead of printing them. Its one way to fail is an exception, which is how the
// tests imitate a task that dies rather than one that reports an error.
class FakeSpooler final : public Spooler {
  public:
    std::vector<std::pair<std::optional<std::string>, std::string>> jobs;
    std::vector<std::string> names;
    bool explode = false;

    Done printRaw(const std::optional<std::string>& printer, std::string_view data) override {
        // Thrown before the job is recorded, so an exploding spooler leaves no trace in jobs.
        if (explode) throw std::runtime_error("le spouleur a disparu");
        // Builds an owned string from the view, so the recorded job stays valid after the caller's
        // buffer is gone. The printer is kept as given: no name and an empty name remain distinct.
        jobs.emplace_back(printer, data);
        return done();
    }
    std::vector<std::string> printers() override { return names; }
};

class FakeHtmlPrinter final : public HtmlPrinter {
  public:
    std::vector<std::string> documents;
    // Unset means the document counts as printed. Once set, it stays in force for later prints
    // until a test changes it.
    std::optional<Result<bool>> next;
    void print(std::string html, std::function<void(Result<bool>)> answer) override {
        documents.push_back(std::move(html));
        // Answers before print returns; Fixture::call depends on that, as it does not wait.
        answer(next ? *next : Result<bool>(true));
    }
};

struct Fixture {
    Registry registry{allowedCalls()};
    InlineExecutor executor;
    FakeSpooler spooler;
    FakeSerialPorts serial;
    FakeHtmlPrinter html;

    Fixture() {
        // The last two serial limits are zero to keep the tests quick; the first leaves one second
        // for sending.
        registerPrintingCommands(registry, executor,
                                 {spooler, serial, html, {}, SerialLimits{1s, 0ms, 0ms}});
    }
    // Works only for commands that answer before dispatch returns. A missing answer becomes an
    // exception, so the test fails with a clear message instead of reading an empty optional.
    Outcome call(const std::string& name, const std::string& args) {
        std::optional<Outcome> result;
        registry.dispatch(name, args, [&](Outcome o) { result = std::move(o); });
        if (!result) throw std::logic_error("no answer");
        return *result;
    }
};

}  // namespace

TEST(PrintingCommands, BytesAndArgumentsReachEachTransport) {
    Fixture f;
    orbeka::testing::TcpListener sink;
    const auto tcp =
        f.call("escpos_print_tcp", R"({"host":"127.0.0.1","port":)" + std::to_string(sink.port()) +
                                       R"(,"data":[27,64,0,255]})");
    ASSERT_TRUE(tcp.isOk()) << tcp.error();
    EXPECT_TRUE(tcp.value().is_null());
    // The command can answer before the listener has recorded the connection, hence the wait of up
    // to 2 seconds.
    for (int i = 0; i < 200 && sink.received().empty(); ++i) std::this_thread::sleep_for(10ms);
    // The length is given because the data contains a zero byte, which would otherwise end the
    // literal after two characters.
    EXPECT_EQ(sink.received(), std::vector<std::string>{std::string("\x1b@\0\xff", 4)});

    // An explicit null and an absent printer mean the same thing: both reach the spooler as no
    // name, which the expected jobs below confirm.
    EXPECT_TRUE(f.call("escpos_print_cups", R"({"printer":null,"data":[1]})").isOk());
    EXPECT_TRUE(f.call("escpos_print_cups", R"({"data":[2]})").isOk());
    EXPECT_TRUE(f.call("escpos_print_cups", R"({"printer":"Caisse 1","data":[255]})").isOk());
    using Job = std::pair<std::optional<std::string>, std::string>;
    EXPECT_EQ(
        f.spooler.jobs,
        (std::vector<Job>{{std::nullopt, "\x01"}, {std::nullopt, "\x02"}, {"Caisse 1", "\xff"}}));

    // The port has to be listed before the call, since a name missing from the list is refused.
    f.serial.ports = {{"ttyUSB0", ""}};
    const auto serial = f.call("serial_print", R"({"port":"ttyUSB0","data":[27,112]})");
    ASSERT_TRUE(serial.isOk()) << serial.error();
    EXPECT_EQ(f.serial.writes["ttyUSB0"], std::vector<std::string>{"\x1bp"});

    // A cancelled print is not an error: the call succeeds and says printed is false. Only a
    // failed result, as set further down, turns into an error.
    f.html.next = false;
    const auto cancelled = f.call("print_html", R"({"html":"<p>#POS_A_1</p>"})");
    ASSERT_TRUE(cancelled.isOk());
    EXPECT_EQ(cancelled.value(), Json({{"printed", false}}));
    EXPECT_EQ(f.html.documents, std::vector<std::string>{"<p>#POS_A_1</p>"});
    f.html.next = fail("Impression du reçu impossible.");
    const auto failed = f.call("print_html", R"({"html":""})");
    EXPECT_EQ(failed.isOk() ? "" : failed.error(), "Impression du reçu impossible.");
}

TEST(PrintingCommands, ListsAnswerArraysAndADyingTaskHasThePrintingPrefix) {
    Fixture f;
    // With no printers the answer is an empty array, not null, so a caller can iterate over it
    // directly.
    EXPECT_EQ(f.call("list_system_printers", "{}").value(), Json::array());
    f.spooler.names = {"Caisse", "Cuisine"};
    EXPECT_EQ(f.call("list_system_printers", "{}").value(), Json({"Caisse", "Cuisine"}));
    f.serial.ports = {{"ttyUSB0", "USB-Serial Controller"}};
    EXPECT_EQ(f.call("serial_list_ports", "{}").value(),
              Json::parse(R"([{"name":"ttyUSB0","description":"USB-Serial Controller"}])"));

    // The exception thrown in the task must come back as an ordinary error answer, with the prefix
    // in front of its text.
    f.spooler.explode = true;
    const auto died = f.call("escpos_print_cups", R"({"data":[]})");
    EXPECT_EQ(died.isOk() ? "" : died.error(),
              "Tâche d'impression interrompue: le spouleur a disparu");
}

TEST(PrintingCommands, TheNewCallsAreAllowedAndTheirArgumentsChecked) {
    Fixture f;
    struct Case {
        const char* name;
        const char* args;
        const char* error;
    };
    // The value 256 is the first one past a byte. No serial port is listed here, yet the error is
    // about the data, so the arguments are checked before the port is looked up.
    const Case cases[] = {
        {"print_html", "{}", "Argument manquant pour « print_html » : html."},
        {"serial_print", R"({"data":[]})", "Argument manquant pour « serial_print » : port."},
        {"serial_print", R"({"port":"ttyS0","data":[256]})",
         "Argument invalide pour « serial_print » : data doit être un tableau d’octets (entiers "
         "de 0 à 255)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused = f.call(c.name, c.args);
        EXPECT_EQ(refused.isOk() ? "" : refused.error(), c.error);
    }
    // A refused call must stop before its transport: nothing was written and no document was
    // handed over.
    EXPECT_TRUE(f.serial.writes.empty());
    EXPECT_TRUE(f.html.documents.empty());
}

// What the Windows spooler is wrapped in: a name it did not list, a share on another host
// above all, never reaches it; no name is the default printer, asked for by no one.
TEST(ListedPrintersOnly, PrintsOnlyOnAListedNameOrTheDefault) {
    auto inner = std::make_unique<FakeSpooler>();
    // Taken before the pointer is moved. Moving a unique_ptr does not move the object, so the
    // reference stays valid as long as the wrapper lives.
    FakeSpooler& spooler = *inner;
    spooler.names = {"EPSON TM-T20", "\\\\caisse-2\\Tickets"};
    ListedPrintersOnly listed(std::move(inner));
    // Near misses are refused like strangers: another letter case or a trailing space is enough,
    // because the name must equal a listed one exactly.
    for (const std::string name : {"\\\\attacker.example\\queue", "\\\\caisse-2\\tickets",
                                   "epson tm-t20", "EPSON TM-T20 ", "FILE:", "C:\\out.bin"}) {
        SCOPED_TRACE(name);
        const Done printed = listed.printRaw(name, "\x1b@");
        EXPECT_EQ(printed.ok() ? "" : printed.error(), kUnknownSystemPrinter);
    }
    EXPECT_TRUE(spooler.jobs.empty());

    // An absent and an empty name both pass without being listed, and each reaches the inner
    // spooler unchanged; the wrapper does not turn one into the other.
    for (const std::optional<std::string>& name :
         {std::optional<std::string>("EPSON TM-T20"),
          std::optional<std::string>("\\\\caisse-2\\Tickets"), std::optional<std::string>(),
          std::optional<std::string>("")})
        EXPECT_TRUE(listed.printRaw(name, "\x1b@").ok());
    using Job = std::pair<std::optional<std::string>, std::string>;
    EXPECT_EQ(spooler.jobs, (std::vector<Job>{{"EPSON TM-T20", "\x1b@"},
                                              {"\\\\caisse-2\\Tickets", "\x1b@"},
                                              {std::nullopt, "\x1b@"},
                                              {"", "\x1b@"}}));
    EXPECT_EQ(listed.printers(), spooler.names);
}
