/*
 * Exposes USB printing as two registry commands. Each handler runs through `onWorker`, turns its
 * JSON arguments into plain values, calls the printing functions on the shared `layer` and
 * converts the result or error into an Outcome.
 */
#include "printing/usb/usb_commands.h"

#include "printing/usb/usb_printing.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orbeka::usb {

namespace {

constexpr const char* kInterrupted = "Tâche d'impression interrompue: ";

}  // namespace

void registerUsbCommands(Registry& registry, Executor& executor, UsbDeviceLayer& layer) {
    // The lambdas hold `layer` by reference, so it must still exist whenever a command runs.
    registry.add("usb_list_printers", {}, onWorker(executor, kInterrupted, [&layer](const Json&) {
                     const auto printers = usbListPrinters(layer);
                     if (!printers.ok()) return Outcome::fail(printers.error());
                     // Starts as an array so that finding no printers answers [] and not null.
                     Json list = Json::array();
                     for (const auto& p : printers.value())
                         list.push_back({{"id", p.id}, {"name", p.name}});
                     return Outcome::ok(list);
                 }));
    registry.add("usb_print", {{"deviceId", ArgType::String}, {"data", ArgType::Bytes}},
                 onWorker(executor, kInterrupted, [&layer](const Json& args) {
                     // A local copy of the bytes, which `usbPrint` only views and which must last
                     // until it returns.
                     const auto data = args.at("data").get<std::vector<std::uint8_t>>();
                     const Done printed =
                         usbPrint(layer, args.at("deviceId").get<std::string>(), data);
                     return printed.ok() ? Outcome::ok() : Outcome::fail(printed.error());
                 }));
}

}  // namespace orbeka::usb
