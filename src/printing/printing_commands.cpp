/*
 * Connects the page's printing commands to the services that do the work, turning JSON arguments
 * into typed values and results into an `Outcome`. The TCP, spooler and serial commands go through
 * `onWorker`, since they may block for seconds; `print_html` calls its service directly and
 * replies later from a callback. Each handler holds its own copy of `services`, in which the
 * limits are values but the spooler, serial ports and HTML printer are still references.
 */
#include "printing/printing_commands.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace orbeka::printing {
namespace {

// The bytes exactly as the page listed them; the registry has checked each is 0..255.
std::string bytesOf(const Json& data) {
    // The cast to char keeps the bit pattern, so 233 becomes the byte 0xE9 whether char is signed
    // or not. The range check made beforehand matters: narrowing 300 to eight bits would give 44.
    std::string bytes;
    bytes.reserve(data.size());
    for (const Json& b : data) bytes.push_back(static_cast<char>(b.get<std::uint8_t>()));
    return bytes;
}

Outcome answerOf(const Done& done) {
    return done.ok() ? Outcome::ok() : Outcome::fail(done.error());
}

}  // namespace

void registerPrintingCommands(Registry& registry, Executor& executor, PrintingServices services) {
    using enum ArgType;
    const ArgSpec data{"data", Bytes};
    registry.add("escpos_print_tcp", {{"host", String}, {"port", Port}, data},
                 onWorker(executor, kPrintInterrupted, [services](const Json& args) {
                     return answerOf(printOverTcp(args.at("host").get<std::string>(),
                                                  args.at("port").get<std::uint16_t>(),
                                                  bytesOf(args.at("data")), services.tcp));
                 }));
    registry.add("escpos_print_cups", {{"printer", StringOrNull, true}, data},
                 onWorker(executor, kPrintInterrupted, [services](const Json& args) {
                     std::optional<std::string> printer;
                     // An absent `printer` and a null one both leave the optional empty, which the
                     // spooler takes as its default destination.
                     if (const auto it = args.find("printer"); it != args.end() && it->is_string())
                         printer = it->get<std::string>();
                     return answerOf(services.spooler.printRaw(printer, bytesOf(args.at("data"))));
                 }));
    registry.add("list_system_printers", {},
                 onWorker(executor, kPrintInterrupted, [services](const Json&) {
                     return Outcome::ok(services.spooler.printers());
                 }));
    registry.add("serial_list_ports", {},
                 onWorker(executor, kPrintInterrupted, [services](const Json&) {
                     // Starts as an explicit array so that a machine without ports answers [] and
                     // not null.
                     Json ports = Json::array();
                     for (const SerialPortEntry& p : services.serial.list())
                         ports.push_back({{"name", p.name}, {"description", p.description}});
                     return Outcome::ok(std::move(ports));
                 }));
    registry.add(
        "serial_print", {{"port", String}, data},
        onWorker(executor, kPrintInterrupted, [services](const Json& args) {
            return answerOf(printOverSerial(services.serial, args.at("port").get<std::string>(),
                                            bytesOf(args.at("data")), services.serialLimits));
        }));
    // The web view's own print dialog does not work inside it: the host prints.
    registry.add("print_html", {{"html", String}}, [services](Json args, Reply reply) {
        // `reply` moves into the callback because the answer comes after this handler has
        // returned. A cancelled dialog is still a success here, with `printed` false; only a real
        // failure becomes a failed outcome.
        services.html.print(args.at("html").get<std::string>(),
                            [reply = std::move(reply)](Result<bool> printed) {
                                reply(printed.ok() ? Outcome::ok(Json{{"printed", printed.value()}})
                                                   : Outcome::fail(printed.error()));
                            });
    });
}

}  // namespace orbeka::printing
