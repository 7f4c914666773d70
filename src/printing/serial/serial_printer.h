#pragma once

#include "core/result.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orbeka::printing {

struct SerialPortEntry {
    std::string name;         // what `serial_print` takes ("ttyUSB0", "COM3")
    std::string description;  // for people; may be empty
};

// A port opened at 115200 baud, 8 data bits, no parity, one stop bit; closed when destroyed.
class SerialLine {
  public:
    virtual ~SerialLine() = default;
    // Returns once the bytes have left for the line, or fails at `deadline`.
    virtual Done write(std::string_view bytes, std::chrono::milliseconds deadline) = 0;
};

class SerialPorts {
  public:
    virtual ~SerialPorts() = default;
    virtual std::vector<SerialPortEntry> list() = 0;
    virtual Result<std::unique_ptr<SerialLine>> open(const std::string& port) = 0;
};

// One write of the stream: `pauseAfter` lets a small printer's buffer drain.
struct SerialChunk {
    std::size_t offset = 0;
    std::size_t length = 0;
    bool pauseAfter = false;
    bool operator==(const SerialChunk&) const = default;
};

// Chunks of `chunkSize` bytes; a pause follows each chunk starting at a non-zero multiple of
// five chunks (offsets 2560, 5120… for 512).
std::vector<SerialChunk> serialChunks(std::size_t size, std::size_t chunkSize = 512);

struct SerialLimits {
    std::chrono::milliseconds overall{30'000};
    std::chrono::milliseconds pause{5};
    // After the last chunk, so that the printer has the tail before the port closes.
    std::chrono::milliseconds settle{150};
};

inline constexpr const char* kUnknownSerialPort =
    "Port série introuvable. Vérifiez que l’imprimante est branchée, puis choisissez son port "
    "dans les réglages de l’imprimante.";

// Opens `port`, which must be one that `ports.list()` gives now, writes `data` in chunks within
// `limits.overall`, and closes the port whatever happened.
Done printOverSerial(SerialPorts& ports, const std::string& port, std::string_view data,
                     SerialLimits limits = {});

// Keeps what each port received, as separate writes; `refuseOpen`/`refuseWrite` fail a port.
class FakeSerialPorts final : public SerialPorts {
  public:
    std::vector<SerialPortEntry> ports;
    std::map<std::string, std::vector<std::string>> writes;
    std::map<std::string, std::string> refuseOpen;   // port -> failure text
    std::map<std::string, std::string> refuseWrite;  // port -> failure text
    std::map<std::string, int> openNow;              // lines open at this moment, per port
    std::vector<std::string> opened;                 // every port asked to open, in order

    std::vector<SerialPortEntry> list() override { return ports; }
    Result<std::unique_ptr<SerialLine>> open(const std::string& port) override;
};

}  // namespace orbeka::printing
