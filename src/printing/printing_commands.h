#pragma once

#include "printing/network/network_printer.h"
#include "printing/serial/serial_printer.h"
#include "printing/spooler/spooler.h"

#include "core/executor.h"
#include "core/registry.h"

#include <functional>
#include <string>

namespace orbeka::printing {

// Prints an HTML document through the system print dialog.
class HtmlPrinter {
  public:
    virtual ~HtmlPrinter() = default;
    // Answers exactly once, from any thread: true once printed, false when the person
    // cancelled the dialog, or why it could not print.
    virtual void print(std::string html, std::function<void(Result<bool>)> answer) = 0;
};

struct PrintingServices {
    Spooler& spooler;
    SerialPorts& serial;
    HtmlPrinter& html;
    TcpLimits tcp = {};
    SerialLimits serialLimits = {};
};

inline constexpr const char* kPrintInterrupted = "Tâche d'impression interrompue: ";

// Implements escpos_print_tcp, escpos_print_cups, list_system_printers, serial_list_ports,
// serial_print (each on `executor`) and print_html on `registry`. The services must outlive
// the registry.
void registerPrintingCommands(Registry& registry, Executor& executor, PrintingServices services);

}  // namespace orbeka::printing
