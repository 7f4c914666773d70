#pragma once

#include "io/clock.h"
#include "printing/bluetooth/bluetooth_adapter.h"

#include "core/executor.h"
#include "core/registry.h"

namespace orbeka::bluetooth {

struct BluetoothServices {
    BluetoothStack& stack;
    io::Clock& clock;
};

// Implements bluetooth_list_printers and bluetooth_print on `registry`, each running on
// `executor`. The stack and the clock must outlive the registry.
void registerBluetoothCommands(Registry& registry, Executor& executor, BluetoothServices services);

}  // namespace orbeka::bluetooth
