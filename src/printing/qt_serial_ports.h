#pragma once

#include "serial_printer.h"

namespace orbeka::printing {

// Serial ports through Qt Serial Port, used from worker threads with blocking waits.
class QtSerialPorts final : public SerialPorts {
  public:
    std::vector<SerialPortEntry> list() override;
    Result<std::unique_ptr<SerialLine>> open(const std::string& port) override;
};

}  // namespace orbeka::printing
