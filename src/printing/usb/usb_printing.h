#pragma once

#include "printing/usb/usb_device_layer.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orbeka::usb {

struct UsbPrinter {
    std::string id;
    std::string name;
    bool operator==(const UsbPrinter&) const = default;
};

// A receipt printer by its maker (Epson, Star, Bixolon, WCH and Prolific bridges) or by the
// printer interface class.
bool looksLikePrinter(const UsbDeviceInfo& device);

struct OutEndpoint {
    int interfaceNumber;
    int alternate;
    std::uint8_t endpoint;
    bool operator==(const OutEndpoint&) const = default;
};

// The first alternate setting, interfaces and their settings in order, with a bulk OUT endpoint.
std::optional<OutEndpoint> firstBulkOut(const std::vector<UsbInterface>& interfaces);

Result<std::vector<UsbPrinter>> usbListPrinters(UsbDeviceLayer& layer);

// Prints on the device `deviceId` only when `usbListPrinters` would list it now.
Done usbPrint(UsbDeviceLayer& layer, const std::string& deviceId,
              std::span<const std::uint8_t> data);

}  // namespace orbeka::usb
