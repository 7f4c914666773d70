#pragma once

#include "core/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace orbeka::usb {

using Millis = std::chrono::milliseconds;

struct UsbEndpoint {
    std::uint8_t address = 0;     // bit 7 set: IN (device to host)
    std::uint8_t attributes = 0;  // bits 0-1: transfer type, 2 = bulk
};

struct UsbAltSetting {
    std::uint8_t interfaceNumber = 0;
    std::uint8_t alternate = 0;
    std::uint8_t interfaceClass = 0;
    std::vector<UsbEndpoint> endpoints = {};
};

// One interface of a configuration: its alternate settings in descriptor order.
using UsbInterface = std::vector<UsbAltSetting>;

struct UsbDeviceInfo {
    std::string id =
        {};  // "<bus>-<port path>:<vid>:<pid>", stable while the cable stays in its port
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint8_t deviceClass = 0;
    std::string name = {};
    // Of the active configuration, or of the first one when the device has none active.
    std::vector<UsbInterface> interfaces = {};
};

// An opened device; destroying it closes it.
class UsbDevice {
  public:
    virtual ~UsbDevice() = default;
    // 0 when the device is not configured.
    virtual Result<int> activeConfiguration() = 0;
    virtual Done setConfiguration(int configuration) = 0;
    virtual Result<std::vector<UsbInterface>> interfaces() = 0;
    // Takes the interface from a kernel driver holding it, where the system allows that.
    virtual Done claimInterface(int interfaceNumber) = 0;
    virtual Done setAltSetting(int interfaceNumber, int alternate) = 0;
    // Bytes the device took, possibly fewer than offered.
    virtual Result<std::size_t> bulkWrite(std::uint8_t endpoint,
                                          std::span<const std::uint8_t> bytes, Millis timeout) = 0;
    virtual void releaseInterface(int interfaceNumber) = 0;
};

// Failures carry the library's own description.
class UsbDeviceLayer {
  public:
    virtual ~UsbDeviceLayer() = default;
    virtual Result<std::vector<UsbDeviceInfo>> devices() = 0;
    // Null when no device has that identifier.
    virtual Result<std::unique_ptr<UsbDevice>> open(const std::string& id) = 0;
    virtual void pause(Millis duration) = 0;
};

}  // namespace orbeka::usb
