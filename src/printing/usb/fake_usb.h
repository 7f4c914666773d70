/*
 * Stands in for the USB layer in memory, so that printing can run with no hardware. A caller fills
 * `devices_` with devices and their planned failures, runs the code, then reads `calls` for the
 * order of requests and `received` for the bytes taken. Opened devices write into the same two
 * lists through a reference to the layer, so the layer must outlive them.
 */
#pragma once

#include "printing/usb/usb_device_layer.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace orbeka::usb {

// One simulated device with the failures it should produce; the defaults describe a configured
// device that accepts everything.
struct FakeUsbDevice {
    UsbDeviceInfo info;
    int activeConfiguration = 1;
    std::optional<std::string> openError = std::nullopt;
    std::optional<std::string> claimError = std::nullopt;
    std::optional<std::size_t> failingTransfer = std::nullopt;  // index of the failing transfer
    std::size_t takesAtMost = SIZE_MAX;                         // bytes per transfer
};

// The in-memory device layer. Everything asked is written down in `calls` ("open ID",
// "configure 1", "claim 0", "alt 0 0", "write 01 512", "pause 5", "release 0", "close").
class FakeUsbLayer final : public UsbDeviceLayer {
  public:
    std::optional<std::string> listError;
    std::vector<FakeUsbDevice> devices_;
    std::vector<std::string> calls;
    std::vector<std::uint8_t> received;

    Result<std::vector<UsbDeviceInfo>> devices() override {
        if (listError) return fail(*listError);
        std::vector<UsbDeviceInfo> infos;
        for (const auto& d : devices_) infos.push_back(d.info);
        return infos;
    }

    // The request is logged before the lookup, so failed opens show in `calls` too. An unknown id
    // is a success holding null, while `openError` gives a failure.
    Result<std::unique_ptr<UsbDevice>> open(const std::string& id) override {
        calls.push_back("open " + id);
        const auto it = std::find_if(devices_.begin(), devices_.end(),
                                     [&](const FakeUsbDevice& d) { return d.info.id == id; });
        if (it == devices_.end()) return std::unique_ptr<UsbDevice>{};
        if (it->openError) return fail(*it->openError);
        // The opened device refers to the element inside `devices_`, so that vector must not be
        // resized or reordered while it is open.
        return std::unique_ptr<UsbDevice>(std::make_unique<Device>(*this, *it));
    }

    void pause(Millis duration) override {
        calls.push_back("pause " + std::to_string(duration.count()));
    }

  private:
    class Device final : public UsbDevice {
      public:
        Device(FakeUsbLayer& layer, FakeUsbDevice& device) : l_(layer), d_(device) {}
        ~Device() override { l_.calls.push_back("close"); }

        Result<int> activeConfiguration() override { return d_.activeConfiguration; }
        Done setConfiguration(int configuration) override {
            l_.calls.push_back("configure " + std::to_string(configuration));
            // Stored in the layer's own entry, so a later open of the same device sees the new
            // configuration.
            d_.activeConfiguration = configuration;
            return done();
        }
        Result<std::vector<UsbInterface>> interfaces() override { return d_.info.interfaces; }
        Done claimInterface(int number) override {
            l_.calls.push_back("claim " + std::to_string(number));
            if (d_.claimError) return fail(*d_.claimError);
            return done();
        }
        Done setAltSetting(int number, int alternate) override {
            l_.calls.push_back("alt " + std::to_string(number) + " " + std::to_string(alternate));
            return done();
        }
        Result<std::size_t> bulkWrite(std::uint8_t endpoint, std::span<const std::uint8_t> bytes,
                                      Millis) override {
            l_.calls.push_back("write " + std::to_string(endpoint) + " " +
                               std::to_string(bytes.size()));
            // The count starts at 0 for each open and grows with each write, failed or not: a
            // `failingTransfer` of 2 fails the third write. A failed one adds nothing to
            // `received`.
            if (d_.failingTransfer == transfers_++) return fail("LIBUSB_ERROR_PIPE");
            // With `takesAtMost` at 200, a write of 512 takes 200 and leaves the caller to offer
            // the other 312. At 0 it succeeds without taking anything.
            const std::size_t taken = std::min(bytes.size(), d_.takesAtMost);
            l_.received.insert(l_.received.end(), bytes.begin(), bytes.begin() + taken);
            return taken;
        }
        void releaseInterface(int number) override {
            l_.calls.push_back("release " + std::to_string(number));
        }

      private:
        FakeUsbLayer& l_;
        FakeUsbDevice& d_;
        std::size_t transfers_ = 0;
    };
};

}  // namespace orbeka::usb
