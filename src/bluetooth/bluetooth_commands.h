#pragma once

#include "bluetooth_adapter.h"
#include "clock.h"

#include "executor.h"
#include "registry.h"

namespace orbeka::bluetooth {

struct BluetoothServices {
    BluetoothStack& stack;
    io::Clock& clock;
};

// Implements bluetooth_list_printers and bluetooth_print on `registry`, each running on
// `executor`. The stack and the clock must outlive the registry.
void registerBluetoothCommands(Registry& registry, Executor& executor, BluetoothServices services);

}  // namespace orbeka::bluetooth
