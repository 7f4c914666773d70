#pragma once

#include "io/child_process.h"
#include "printing/printing_commands.h"

#include <QString>

#include <vector>

class QObject;

namespace orbeka::printing {

// Stand-ins a test build (the ORBEKA_TEST_HOOKS option) takes from its environment, so that the
// end-to-end tests can print where there is no printer: ORBEKA_PRINT_TO_PDF, a file the print
// dialog's receipts are written to instead of showing the dialog, and ORBEKA_TEST_SERIAL_PORTS,
// pseudo-terminals (paths separated by ':') listed as serial ports. Any other build takes nothing:
// a variable set in the environment of a shop's till must not turn its receipts into files or open
// other devices.
struct PrintingTestHooks {
    QString pdfFile;
    std::vector<SerialPortEntry> serialPorts;
};
PrintingTestHooks printingTestHooks();

// This system's printing: its spooler (CUPS, or Windows's), its serial ports and its print
// dialog. They live as long as `owner`, which must be on the window's thread.
PrintingServices systemPrintingServices(io::ProcessRunner& processes, QObject* owner);

}  // namespace orbeka::printing
