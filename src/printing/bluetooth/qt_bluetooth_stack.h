#pragma once

#include "printing/bluetooth/bluetooth_adapter.h"

#include <memory>

namespace orbeka::bluetooth {

// The operating system's Bluetooth LE stack through Qt Bluetooth. Each adapter it hands out
// belongs to the thread that asked for it (a worker with a Qt event loop) and waits for the
// stack by running that loop.
std::unique_ptr<BluetoothStack> makeQtBluetoothStack();

}  // namespace orbeka::bluetooth
