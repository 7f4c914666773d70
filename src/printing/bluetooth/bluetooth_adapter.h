#pragma once

#include "core/result.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orbeka::bluetooth {

using Millis = std::chrono::milliseconds;

// What a stack operation answers when it gave up at the timeout it was handed.
inline constexpr const char* kDeadlinePassed = "délai dépassé";

// GATT characteristic property bits.
inline constexpr std::uint8_t kWriteWithoutResponse = 0x04;
inline constexpr std::uint8_t kWrite = 0x08;

struct SeenDevice {
    std::string id;  // the identifier text the print command looks the device up by
    // Empty when the device's advertised properties could not be read, or carry no local name.
    std::optional<std::string> localName;
};

struct GattCharacteristic {
    std::string serviceUuid;  // canonical 36-character text
    std::string uuid;
    std::uint8_t properties = 0;
    bool operator==(const GattCharacteristic&) const = default;
};

enum class WriteType { WithResponse, WithoutResponse };

// One Bluetooth LE adapter acting as a central, with at most one device connection at a time.
// Every call returns by itself: those handed a timeout give up with `kDeadlinePassed` once it
// has passed. Failures carry the stack's own description.
class BluetoothAdapter {
  public:
    virtual ~BluetoothAdapter() = default;

    virtual Done startScan() = 0;
    virtual Result<std::vector<SeenDevice>> devicesSeen() = 0;
    virtual void stopScan() = 0;
    // Lets time pass while the stack keeps working: a scan goes on seeing devices meanwhile.
    virtual void pause(Millis duration) = 0;

    virtual Done connect(const std::string& deviceId, Millis timeout) = 0;
    // The characteristics of every service of the connected device.
    virtual Result<std::vector<GattCharacteristic>> discover(Millis timeout) = 0;
    // The negotiated ATT MTU in bytes; 0 when the stack does not say.
    virtual int mtu() = 0;
    // Returns once the device acknowledged the bytes (with response) or the stack took them.
    virtual Done write(const GattCharacteristic& characteristic,
                       std::span<const std::uint8_t> bytes, WriteType type, Millis timeout) = 0;
    virtual void disconnect() = 0;
};

class BluetoothStack {
  public:
    virtual ~BluetoothStack() = default;
    // The first adapter, or null when the machine has none; a failure when the stack cannot be
    // asked.
    virtual Result<std::unique_ptr<BluetoothAdapter>> firstAdapter() = 0;
};

}  // namespace orbeka::bluetooth
