#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orbeka::printing {

// Hands `data` to the Windows spooler as one raw job, untouched. No printer (or an empty name)
// prints on the default printer. Answers nothing on success, else the French sentence of the
// step that failed, with the system's description. Windows only.
std::optional<std::string> windowsSpoolerPrintRaw(const std::optional<std::string>& printer,
                                                  const std::vector<std::uint8_t>& data);

// The spooler's local and connected printers by name; empty when they cannot be listed.
std::vector<std::string> windowsSpoolerPrinters();

}  // namespace orbeka::printing
