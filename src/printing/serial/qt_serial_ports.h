#pragma once

#include "printing/serial/serial_printer.h"

namespace orbeka::printing {

// Serial ports through Qt Serial Port, used from worker threads with blocking waits.
class QtSerialPorts final : public SerialPorts {
  public:
    // `alsoListed`: ports the system does not list, pseudo-terminals standing for a printer in
    // tests; they follow the system's ports.
    explicit QtSerialPorts(std::vector<SerialPortEntry> alsoListed = {})
        : alsoListed_(std::move(alsoListed)) {}
    std::vector<SerialPortEntry> list() override;
    Result<std::unique_ptr<SerialLine>> open(const std::string& port) override;

  private:
    std::vector<SerialPortEntry> alsoListed_;
};

}  // namespace orbeka::printing
