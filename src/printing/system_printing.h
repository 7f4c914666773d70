#pragma once

#include "child_process.h"
#include "printing_commands.h"

class QObject;

namespace orbeka::printing {

// This system's printing: its spooler (CUPS, or Windows's), its serial ports and its print
// dialog. They live as long as `owner`, which must be on the window's thread.
PrintingServices systemPrintingServices(io::ProcessRunner& processes, QObject* owner);

}  // namespace orbeka::printing
