#pragma once

#include "io/clock.h"
#include "printing/bluetooth/bluetooth_adapter.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orbeka::bluetooth {

struct BluetoothPrinter {
    std::string id;
    std::string name;
    bool operator==(const BluetoothPrinter&) const = default;
};

struct BluetoothTimings {
    Millis scan{4000};
    Millis lookupInterval{500};
    int lookupRounds = 16;
    Millis chunkPause{20};
    // A stack that never answers must not hold the reprint button forever.
    Millis connectDeadline{15000};
    Millis discoverDeadline{20000};
    // The writes of one receipt share one deadline, sized by the number of chunks: a small MTU
    // means many more chunks, each with its pause and its round trip.
    Millis writeDeadlineBase{10000};
    Millis writeDeadlinePerChunk{250};
};

// The characteristic a receipt goes to: a preferred printer UUID that takes writes, else any
// characteristic that takes writes, in the order of characteristic then service UUID.
std::optional<GattCharacteristic> chooseCharacteristic(
    std::vector<GattCharacteristic> characteristics);

// Bytes per write: 180, or less when the link's MTU cannot carry them (3 bytes of each ATT
// packet are its header). An unknown or impossible MTU counts as the 23 every link carries.
std::size_t chunkSize(int mtu);

Result<std::vector<BluetoothPrinter>> listBluetoothPrinters(BluetoothStack& stack,
                                                            const BluetoothTimings& timings = {});

Done bluetoothPrint(BluetoothStack& stack, io::Clock& clock, const std::string& deviceId,
                    std::span<const std::uint8_t> data, const BluetoothTimings& timings = {});

}  // namespace orbeka::bluetooth
