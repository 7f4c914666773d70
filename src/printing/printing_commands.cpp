#include "printing/printing_commands.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace orbeka::printing {
namespace {

// The bytes exactly as the page listed them; the registry has checked each is 0..255.
std::string bytesOf(const Json& data) {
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
    registry.implement("escpos_print_tcp",
                       onWorker(executor, kPrintInterrupted, [services](const Json& args) {
                           return answerOf(printOverTcp(args.at("host").get<std::string>(),
                                                        args.at("port").get<std::uint16_t>(),
                                                        bytesOf(args.at("data")), services.tcp));
                       }));
    registry.implement(
        "escpos_print_cups", onWorker(executor, kPrintInterrupted, [services](const Json& args) {
            std::optional<std::string> printer;
            if (const auto it = args.find("printer"); it != args.end() && it->is_string())
                printer = it->get<std::string>();
            return answerOf(services.spooler.printRaw(printer, bytesOf(args.at("data"))));
        }));
    registry.implement("list_system_printers",
                       onWorker(executor, kPrintInterrupted, [services](const Json&) {
                           return Outcome::ok(services.spooler.printers());
                       }));
    registry.implement("serial_list_ports",
                       onWorker(executor, kPrintInterrupted, [services](const Json&) {
                           Json ports = Json::array();
                           for (const SerialPortEntry& p : services.serial.list())
                               ports.push_back({{"name", p.name}, {"description", p.description}});
                           return Outcome::ok(std::move(ports));
                       }));
    registry.implement(
        "serial_print", onWorker(executor, kPrintInterrupted, [services](const Json& args) {
            return answerOf(printOverSerial(services.serial, args.at("port").get<std::string>(),
                                            bytesOf(args.at("data")), services.serialLimits));
        }));
    registry.implement("print_html", [services](Json args, Reply reply) {
        services.html.print(args.at("html").get<std::string>(),
                            [reply = std::move(reply)](Result<bool> printed) {
                                reply(printed.ok() ? Outcome::ok(Json{{"printed", printed.value()}})
                                                   : Outcome::fail(printed.error()));
                            });
    });
}

}  // namespace orbeka::printing
