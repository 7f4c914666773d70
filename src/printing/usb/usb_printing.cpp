/*
 * Finds the USB devices that look like receipt printers and sends raw bytes to one of them. A
 * print lists the devices again, opens the chosen one, makes sure it is configured, picks its
 * first bulk output, claims that interface, writes and releases. The data goes out in small chunks
 * with pauses between some of them. Each step's failure stops the print and comes back as a French
 * sentence, usually followed by the layer's own description.
 */
#include "printing/usb/usb_printing.h"

#include <algorithm>
#include <array>

namespace orbeka::usb {

namespace {

constexpr const char* kUnavailable = "USB indisponible: ";
constexpr const char* kNotFound =
    "Imprimante USB introuvable. Vérifiez qu'elle est branchée et allumée.";
constexpr const char* kOpenFailed = "Ouverture de l'imprimante USB impossible: ";
constexpr const char* kConfigureFailed = "Configuration de l'imprimante USB impossible: ";
constexpr const char* kNoOut = "Aucune sortie détectée sur l'imprimante USB.";
constexpr const char* kClaimFailed = "Accès à l'imprimante USB impossible: ";
constexpr const char* kTransferFailed = "Transfert USB: ";

constexpr std::array<std::uint16_t, 5> kPrinterVendors = {0x04B8, 0x0519, 0x1504, 0x1A86, 0x067B};
constexpr std::uint8_t kPrinterClass = 7;
constexpr int kFirstConfiguration = 1;
constexpr std::size_t kChunk = 512;
// Small printers drop bytes when fed without a breath: a short pause every five chunks.
constexpr std::size_t kPauseEvery = 5 * kChunk;
constexpr Millis kBreath{5};
// Lets the printer take the last transfer in before the interface goes back to the system.
constexpr Millis kSettle{150};
constexpr Millis kTransferTimeout{10000};

// Address 0x02 with attributes 2 passes; 0x82 has bit 7 set and is an input. The mask keeps the
// transfer type and ignores the other attribute bits.
bool isBulkOut(const UsbEndpoint& e) {
    return (e.address & 0x80) == 0 && (e.attributes & 0x03) == 2;
}

// Offers what is left until the device has taken it all: 512 bytes of which 200 are taken lead to
// a second write of 312.
Done writeAll(UsbDevice& device, std::uint8_t endpoint, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto taken = device.bulkWrite(endpoint, bytes, kTransferTimeout);
        if (!taken.ok()) return fail(kTransferFailed + taken.error());
        // Taking nothing without an error would otherwise loop forever.
        if (taken.value() == 0) return fail(std::string(kTransferFailed) + "aucun octet accepté");
        // The bound keeps `subspan` within range should a layer report more than it was offered.
        bytes = bytes.subspan(std::min(taken.value(), bytes.size()));
    }
    return done();
}

Done writeChunks(UsbDeviceLayer& layer, UsbDevice& device, std::uint8_t endpoint,
                 std::span<const std::uint8_t> data) {
    for (std::size_t offset = 0; offset < data.size(); offset += kChunk) {
        // The last chunk is shorter when the size is no multiple of 512: 1300 bytes go as 512, 512
        // and 276.
        const Done written = writeAll(device, endpoint,
                                      data.subspan(offset, std::min(kChunk, data.size() - offset)));
        if (!written.ok()) return written;
        // The offset is that of the chunk just sent, so pauses follow the chunks starting at 2560,
        // 5120 and so on. The first test avoids one after the chunk at 0.
        if (offset > 0 && offset % kPauseEvery == 0) layer.pause(kBreath);
    }
    layer.pause(kSettle);
    return done();
}

}  // namespace

// One match is enough: the vendor, the device's class, or the class of any alternate setting. The
// settings are searched because many devices leave the device class at 0 and declare it per
// interface.
bool looksLikePrinter(const UsbDeviceInfo& device) {
    if (std::find(kPrinterVendors.begin(), kPrinterVendors.end(), device.vendorId) !=
        kPrinterVendors.end())
        return true;
    if (device.deviceClass == kPrinterClass) return true;
    for (const auto& interface : device.interfaces)
        for (const auto& setting : interface)
            if (setting.interfaceClass == kPrinterClass) return true;
    return false;
}

std::optional<OutEndpoint> firstBulkOut(const std::vector<UsbInterface>& interfaces) {
    for (const auto& interface : interfaces)
        for (const auto& setting : interface)
            for (const auto& endpoint : setting.endpoints)
                if (isBulkOut(endpoint))
                    return OutEndpoint{setting.interfaceNumber, setting.alternate,
                                       endpoint.address};
    return std::nullopt;
}

Result<std::vector<UsbPrinter>> usbListPrinters(UsbDeviceLayer& layer) {
    const auto devices = layer.devices();
    if (!devices.ok()) return fail(kUnavailable + devices.error());
    std::vector<UsbPrinter> printers;
    for (const auto& device : devices.value())
        if (looksLikePrinter(device)) printers.push_back({device.id, device.name});
    return printers;
}

Done usbPrint(UsbDeviceLayer& layer, const std::string& deviceId,
              std::span<const std::uint8_t> data) {
    // The page names the device, so it may only name one the printer list would offer: never a
    // keyboard, a storage stick or any other device the user can reach, to be opened and written.
    const auto devices = layer.devices();
    if (!devices.ok()) return fail(kUnavailable + devices.error());
    const bool listed = std::any_of(
        devices.value().begin(), devices.value().end(),
        [&](const UsbDeviceInfo& d) { return d.id == deviceId && looksLikePrinter(d); });
    if (!listed) return fail(kNotFound);

    auto opened = layer.open(deviceId);
    if (!opened.ok()) return fail(kOpenFailed + opened.error());
    // The device may be unplugged between the listing and the opening, which gives null and the
    // same sentence as an unlisted one.
    if (!opened.value()) return fail(kNotFound);
    UsbDevice& device = *opened.value();

    const auto active = device.activeConfiguration();
    if (!active.ok()) return fail(kConfigureFailed + active.error());
    // Only an unconfigured device is configured; one that already has a configuration keeps it.
    if (active.value() == 0) {
        const Done configured = device.setConfiguration(kFirstConfiguration);
        if (!configured.ok()) return fail(kConfigureFailed + configured.error());
    }
    // Read after the configuration step, so the output is chosen among the interfaces now in
    // force.
    const auto interfaces = device.interfaces();
    if (!interfaces.ok()) return fail(kConfigureFailed + interfaces.error());
    const auto out = firstBulkOut(interfaces.value());
    if (!out) return fail(kNoOut);

    const Done claimed = device.claimInterface(out->interfaceNumber);
    if (!claimed.ok()) return fail(kClaimFailed + claimed.error());
    // Once the interface is claimed there is no early return: failures are kept in `printed` so
    // that the release below runs in every case, before `opened` closes the device.
    Done printed = device.setAltSetting(out->interfaceNumber, out->alternate);
    if (!printed.ok())
        printed = fail(kClaimFailed + printed.error());
    else
        printed = writeChunks(layer, device, out->endpoint, data);
    device.releaseInterface(out->interfaceNumber);
    return printed;
}

}  // namespace orbeka::usb
