#pragma once

#include "printing/usb/usb_device_layer.h"

#include "core/executor.h"
#include "core/registry.h"

namespace orbeka::usb {

// Implements usb_list_printers and usb_print on `registry`, each running on `executor`.
// `layer` must outlive the registry.
void registerUsbCommands(Registry& registry, Executor& executor, UsbDeviceLayer& layer);

}  // namespace orbeka::usb
