/*
 * Exposes printer listing and printing as two commands whose handlers run through onWorker. They
 * translate between JSON and the printing functions, which do the scanning, connecting and
 * writing, and pass failure texts on unchanged.
 */
#include "printing/bluetooth/bluetooth_commands.h"

#include "printing/bluetooth/bluetooth_printing.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orbeka::bluetooth {

namespace {

constexpr const char* kInterrupted = "Tâche d'impression interrompue: ";

}  // namespace

void registerBluetoothCommands(Registry& registry, Executor& executor, BluetoothServices services) {
    registry.add("bluetooth_list_printers", {},
                 onWorker(executor, kInterrupted, [services](const Json&) {
                     const auto printers = listBluetoothPrinters(services.stack);
                     if (!printers.ok()) return Outcome::fail(printers.error());
                     // Created as an array so that a scan that finds no printer still answers a
                     // list.
                     Json list = Json::array();
                     for (const auto& p : printers.value())
                         list.push_back({{"id", p.id}, {"name", p.name}});
                     return Outcome::ok(list);
                 }));
    registry.add("bluetooth_print", {{"deviceId", ArgType::String}, {"data", ArgType::Bytes}},
                 onWorker(executor, kInterrupted, [services](const Json& args) {
                     // The print call takes a span, which owns nothing, so this vector must stay
                     // alive until bluetoothPrint returns.
                     const auto data = args.at("data").get<std::vector<std::uint8_t>>();
                     const Done printed =
                         bluetoothPrint(services.stack, services.clock,
                                        args.at("deviceId").get<std::string>(), data);
                     // Success carries no value; it means that every chunk was written.
                     return printed.ok() ? Outcome::ok() : Outcome::fail(printed.error());
                 }));
}

}  // namespace orbeka::bluetooth
