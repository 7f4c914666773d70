/*
 * Simulates a Bluetooth stack for code that uses the adapter interface, without radio or real
 * waiting. The stack object holds the scripted devices, the errors to answer and the record of
 * calls and writes; the adapters it hands out keep a reference to it, so the record can be read
 * after an adapter is destroyed. Pauses, slow writes and hangs move the manual clock forward,
 * which decides when devices appear and how long operations take. Discovery, MTU and writes need a
 * successful connect first.
 */
#pragma once

#include "io/clock.h"
#include "printing/bluetooth/bluetooth_adapter.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbeka::bluetooth {

// A device within reach of the fake stack, and how it behaves.
struct FakeDevice {
    std::string id;
    std::optional<std::string> localName = std::nullopt;
    Millis seenAfter{0};  // scanning time before the adapter sees it
    std::vector<GattCharacteristic> characteristics = {};
    int mtu = 247;
    std::optional<std::string> connectError = std::nullopt;
    std::optional<std::string> discoverError = std::nullopt;
    // Takes precedence over `connectError`; `discoverHangs` does the same over `discoverError`.
    bool connectHangs = false;
    bool discoverHangs = false;
    // Counted from 0 over all the writes of one adapter.
    std::optional<std::size_t> failingWrite = std::nullopt;  // index of the write that fails
    bool writesHang = false;
    // A write taking longer than its timeout ends as a hang; one taking exactly the timeout still
    // succeeds.
    Millis writeTakes{0};
};

// The in-memory stack: time passes on the manual clock, and everything the command asks is
// written down in `calls` ("scan", "devices", "stop", "pause 20", "connect ID", "discover",
// "write 180 without", "disconnect").
class FakeBluetoothStack final : public BluetoothStack {
  public:
    explicit FakeBluetoothStack(io::ManualClock& clock) : clock_(clock) {}

    bool hasAdapter = true;
    // Checked before `hasAdapter`, so a stack error wins over a missing adapter.
    std::optional<std::string> stackError;
    std::optional<std::string> scanError;
    std::optional<std::string> devicesSeenError;
    // A connected adapter points into this vector, so it must not be resized while the connection
    // is in use.
    std::vector<FakeDevice> devices;

    std::vector<std::string> calls;
    // Holds the bytes of accepted writes only; refused and timed-out ones appear in `calls` alone.
    std::vector<std::vector<std::uint8_t>> writes;

    Result<std::unique_ptr<BluetoothAdapter>> firstAdapter() override {
        if (stackError) return fail(*stackError);
        // An empty pointer is a success that means no adapter, unlike the failure above.
        if (!hasAdapter) return std::unique_ptr<BluetoothAdapter>{};
        return std::unique_ptr<BluetoothAdapter>(std::make_unique<Adapter>(*this));
    }

  private:
    class Adapter final : public BluetoothAdapter {
      public:
        explicit Adapter(FakeBluetoothStack& stack) : s_(stack) {}

        Done startScan() override {
            // Recorded before the error check, as in the other calls, so failed attempts show up
            // as well.
            s_.calls.push_back("scan");
            if (s_.scanError) return fail(*s_.scanError);
            scanStart_ = s_.clock_.steadyNow();
            return done();
        }
        Result<std::vector<SeenDevice>> devicesSeen() override {
            s_.calls.push_back("devices");
            if (s_.devicesSeenError) return fail(*s_.devicesSeenError);
            std::vector<SeenDevice> seen;
            // The bound is inclusive: a device with `seenAfter` 600 is missing after one 500 ms
            // pause and present after the second, at 1000 ms.
            for (const auto& d : s_.devices)
                if (s_.clock_.steadyNow() - scanStart_ >= d.seenAfter)
                    seen.push_back({d.id, d.localName});
            return seen;
        }
        void stopScan() override { s_.calls.push_back("stop"); }
        void pause(Millis duration) override {
            s_.calls.push_back("pause " + std::to_string(duration.count()));
            s_.clock_.advance(duration);
        }

        Done connect(const std::string& deviceId, Millis timeout) override {
            s_.calls.push_back("connect " + deviceId);
            const auto it = std::find_if(s_.devices.begin(), s_.devices.end(),
                                         [&](const FakeDevice& d) { return d.id == deviceId; });
            // Looks in the scripted devices only; whether a scan has already seen the device plays
            // no part.
            if (it == s_.devices.end()) return fail("unknown device");
            if (it->connectHangs) return hang(timeout);
            if (it->connectError) return fail(*it->connectError);
            device_ = &*it;
            return done();
        }
        Result<std::vector<GattCharacteristic>> discover(Millis timeout) override {
            s_.calls.push_back("discover");
            if (device_->discoverHangs) return hang(timeout);
            if (device_->discoverError) return fail(*device_->discoverError);
            return device_->characteristics;
        }
        int mtu() override { return device_->mtu; }
        Done write(const GattCharacteristic& c, std::span<const std::uint8_t> bytes, WriteType type,
                   Millis timeout) override {
            s_.calls.push_back("write " + c.uuid + " " + std::to_string(bytes.size()) +
                               (type == WriteType::WithoutResponse ? " without" : " with"));
            // Counts every attempt, whether it succeeds or not.
            const std::size_t index = writeCount_++;
            if (device_->writesHang) return hang(timeout);
            if (device_->writeTakes > timeout) return hang(timeout);
            // The time is spent before a refusal too.
            s_.clock_.advance(device_->writeTakes);
            // An empty optional equals no index, so by default no write is refused.
            if (device_->failingWrite == index) return fail("write refused");
            s_.writes.emplace_back(bytes.begin(), bytes.end());
            return done();
        }
        void disconnect() override { s_.calls.push_back("disconnect"); }

      private:
        // Uses up the whole timeout on the manual clock, so the caller's deadline arithmetic sees
        // the time pass.
        Failure hang(Millis timeout) {
            s_.clock_.advance(timeout);
            return fail(kDeadlinePassed);
        }

        FakeBluetoothStack& s_;
        std::chrono::steady_clock::time_point scanStart_{};
        // Null until a connect succeeds; points into the stack's `devices`.
        const FakeDevice* device_ = nullptr;
        std::size_t writeCount_ = 0;
    };

    io::ManualClock& clock_;
};

}  // namespace orbeka::bluetooth
