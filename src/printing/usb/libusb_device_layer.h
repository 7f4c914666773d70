#pragma once

#include "printing/usb/usb_device_layer.h"

#include <memory>

namespace orbeka::usb {

// The machine's USB devices through libusb. A library that cannot start is reported by each
// call rather than at construction.
std::unique_ptr<UsbDeviceLayer> makeLibusbDeviceLayer();

}  // namespace orbeka::usb
