/*
 * Reaches the machine's USB devices through libusb. Listing and opening both go through `walk`,
 * which enumerates the devices afresh each time and matches them by an identifier built from port
 * and product numbers, so no device pointer is kept between calls. An opened device holds its own
 * handle and device reference, released on destruction. It must be destroyed before the layer,
 * whose destructor ends the libusb context.
 */
#include "printing/usb/libusb_device_layer.h"

#include <libusb.h>

#include <array>
#include <cstdio>
#include <thread>

namespace orbeka::usb {

namespace {

std::string describe(int code) { return libusb_strerror(code); }

// Five characters hold four digits and the terminator: 0x4B8 gives "04b8".
std::string hex4(std::uint16_t value) {
    std::array<char, 5> text{};
    std::snprintf(text.data(), text.size(), "%04x", static_cast<unsigned>(value));
    return text.data();
}

// For bus 1, port 4 of a hub on port 2, vendor 0x04B8 and product 0x0202, this gives
// "1-2.4:04b8:0202". Two printers of the same model differ by their ports. A root hub has no port
// numbers, and an error gives a negative depth, so the port part is then empty.
std::string identifier(libusb_device* device, const libusb_device_descriptor& descriptor) {
    std::string id = std::to_string(libusb_get_bus_number(device)) + "-";
    std::array<std::uint8_t, 7> ports{};
    const int depth = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
    for (int i = 0; i < depth; ++i) id += (i ? "." : "") + std::to_string(ports[i]);
    return id + ":" + hex4(descriptor.idVendor) + ":" + hex4(descriptor.idProduct);
}

// Copies everything out of libusb's descriptor, so the result stays valid once that is freed.
// Interfaces, settings and endpoints keep their order, on which the choice of an output depends.
std::vector<UsbInterface> interfacesOf(const libusb_config_descriptor& config) {
    std::vector<UsbInterface> interfaces;
    for (int i = 0; i < config.bNumInterfaces; ++i) {
        UsbInterface interface;
        const libusb_interface& source = config.interface[i];
        for (int a = 0; a < source.num_altsetting; ++a) {
            const libusb_interface_descriptor& setting = source.altsetting[a];
            UsbAltSetting alt{setting.bInterfaceNumber, setting.bAlternateSetting,
                              setting.bInterfaceClass};
            for (int e = 0; e < setting.bNumEndpoints; ++e)
                alt.endpoints.push_back(
                    {setting.endpoint[e].bEndpointAddress, setting.endpoint[e].bmAttributes});
            interface.push_back(std::move(alt));
        }
        interfaces.push_back(std::move(interface));
    }
    return interfaces;
}

Result<std::vector<UsbInterface>> configurationOf(libusb_device* device) {
    libusb_config_descriptor* config = nullptr;
    int rc = libusb_get_active_config_descriptor(device, &config);
    // An unconfigured device has no active descriptor, so its first one (index 0) is read to show
    // what it would offer.
    if (rc == LIBUSB_ERROR_NOT_FOUND) rc = libusb_get_config_descriptor(device, 0, &config);
    if (rc != 0) return fail(describe(rc));
    auto interfaces = interfacesOf(*config);
    libusb_free_config_descriptor(config);
    return interfaces;
}

// Index 0 is USB's way of saying the device has no such string. A failed read gives an empty
// string as well, so callers treat both alike.
std::string stringDescriptor(libusb_device_handle* handle, std::uint8_t index) {
    if (index == 0) return {};
    std::array<unsigned char, 256> text{};
    const int n = libusb_get_string_descriptor_ascii(handle, index, text.data(),
                                                     static_cast<int>(text.size()));
    return n > 0 ? std::string(reinterpret_cast<const char*>(text.data()), n) : std::string();
}

// The maker and model it gives, or its numbers where it cannot be opened to ask.
std::string nameOf(libusb_device* device, const libusb_device_descriptor& descriptor) {
    libusb_device_handle* handle = nullptr;
    std::string name;
    if (libusb_open(device, &handle) == 0) {
        const std::string maker = stringDescriptor(handle, descriptor.iManufacturer);
        const std::string model = stringDescriptor(handle, descriptor.iProduct);
        // Joins the two with a space only when both are there; if neither is, the name stays empty
        // and the numbers below are used.
        name = maker.empty() ? model : model.empty() ? maker : maker + " " + model;
        libusb_close(handle);
    }
    if (name.empty())
        name = "Imprimante USB " + hex4(descriptor.idVendor) + ":" + hex4(descriptor.idProduct);
    return name;
}

// Owns both the open handle and one reference on the device; the constructor takes them over from
// `open`.
class LibusbDevice final : public UsbDevice {
  public:
    LibusbDevice(libusb_device_handle* handle, libusb_device* device)
        : handle_(handle), device_(device) {
        // Linux's printer driver holds the interface otherwise.
        libusb_set_auto_detach_kernel_driver(handle_, 1);
    }
    ~LibusbDevice() override {
        // The handle is closed first, while the device it belongs to is still referenced.
        libusb_close(handle_);
        libusb_unref_device(device_);
    }

    Result<int> activeConfiguration() override {
        int configuration = 0;
        const int rc = libusb_get_configuration(handle_, &configuration);
        if (rc != 0) return fail(describe(rc));
        return configuration;
    }
    Done setConfiguration(int configuration) override {
        const int rc = libusb_set_configuration(handle_, configuration);
        return rc == 0 ? done() : Done(fail(describe(rc)));
    }
    // Read from the device on each call, so after `setConfiguration` it describes the
    // configuration just chosen.
    Result<std::vector<UsbInterface>> interfaces() override { return configurationOf(device_); }
    Done claimInterface(int number) override {
        const int rc = libusb_claim_interface(handle_, number);
        return rc == 0 ? done() : Done(fail(describe(rc)));
    }
    Done setAltSetting(int number, int alternate) override {
        const int rc = libusb_set_interface_alt_setting(handle_, number, alternate);
        return rc == 0 ? done() : Done(fail(describe(rc)));
    }
    Result<std::size_t> bulkWrite(std::uint8_t endpoint, std::span<const std::uint8_t> bytes,
                                  Millis timeout) override {
        // Stays 0 unless bytes moved. If 200 of 512 went before a timeout, the answer is 200 and
        // the caller offers the remaining 312; reporting a failure would lose that count.
        int transferred = 0;
        const int rc = libusb_bulk_transfer(
            handle_, endpoint, const_cast<unsigned char*>(bytes.data()),
            static_cast<int>(bytes.size()), &transferred, static_cast<unsigned>(timeout.count()));
        // A timeout after part of the bytes went still counts what went.
        if (rc != 0 && transferred == 0) return fail(describe(rc));
        return static_cast<std::size_t>(transferred);
    }
    void releaseInterface(int number) override { libusb_release_interface(handle_, number); }

  private:
    libusb_device_handle* handle_;
    libusb_device* device_;
};

class LibusbLayer final : public UsbDeviceLayer {
  public:
    // A constructor cannot return a failure, so the code is kept in `started_` and `walk` reports
    // it on each call.
    LibusbLayer() { started_ = libusb_init(&context_); }
    ~LibusbLayer() override {
        // The context exists only if libusb started.
        if (started_ == 0) libusb_exit(context_);
    }

    // Each device is opened briefly by `nameOf` to read its strings. One that cannot be opened, or
    // whose configuration cannot be read, is still listed, with a numeric name or no interfaces.
    Result<std::vector<UsbDeviceInfo>> devices() override {
        std::vector<UsbDeviceInfo> infos;
        const Done walked = walk([&](libusb_device* device, const libusb_device_descriptor& d) {
            UsbDeviceInfo info{identifier(device, d), d.idVendor, d.idProduct, d.bDeviceClass,
                               nameOf(device, d)};
            if (auto interfaces = configurationOf(device); interfaces.ok())
                info.interfaces = std::move(interfaces).value();
            infos.push_back(std::move(info));
            return false;
        });
        if (!walked.ok()) return fail(walked.error());
        return infos;
    }

    // Three outcomes: a failure when the walk or the opening fails, a device when it opens, and
    // null when no identifier matches. The visitor stops at the match even if opening failed,
    // leaving the reason in `error`.
    Result<std::unique_ptr<UsbDevice>> open(const std::string& id) override {
        std::unique_ptr<UsbDevice> opened;
        std::string error;
        const Done walked = walk([&](libusb_device* device, const libusb_device_descriptor& d) {
            if (identifier(device, d) != id) return false;
            libusb_device_handle* handle = nullptr;
            // On success the device needs a reference of its own, because `walk` drops the list's
            // references before `open` returns.
            const int rc = libusb_open(device, &handle);
            if (rc != 0)
                error = describe(rc);
            else
                opened = std::make_unique<LibusbDevice>(handle, libusb_ref_device(device));
            return true;
        });
        if (!walked.ok()) return fail(walked.error());
        if (!error.empty()) return fail(error);
        return opened;
    }

    void pause(Millis duration) override { std::this_thread::sleep_for(duration); }

  private:
    // Calls `visit` on each device until it answers true.
    template <class Visit>
    Done walk(Visit visit) {
        if (started_ != 0) return fail(describe(started_));
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(context_, &list);
        // A negative count is a libusb error code, and there is then no list to free.
        if (count < 0) return fail(describe(static_cast<int>(count)));
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor descriptor{};
            // A device whose descriptor cannot be read is passed over rather than ending the walk.
            if (libusb_get_device_descriptor(list[i], &descriptor) != 0) continue;
            if (visit(list[i], descriptor)) break;
        }
        // The 1 also drops the list's reference on each device, so a visitor that keeps one must
        // have added its own.
        libusb_free_device_list(list, 1);
        return done();
    }

    libusb_context* context_ = nullptr;
    // Result of libusb_init: 0 when it started, else the error code.
    int started_ = 0;
};

}  // namespace

std::unique_ptr<UsbDeviceLayer> makeLibusbDeviceLayer() { return std::make_unique<LibusbLayer>(); }

}  // namespace orbeka::usb
