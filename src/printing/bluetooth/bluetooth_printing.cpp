/*
 * Lists nearby Bluetooth printers and sends receipts to one of them through the abstract adapter.
 * Both entry points take an adapter and scan; listing reads the devices once after a fixed wait,
 * while printing polls until the wanted id shows up. Printing then stops the scan, connects,
 * discovers, picks a characteristic and writes the data in chunks under one shared deadline. Each
 * step's failure gets its own prefix before the stack's text.
 */
#include "printing/bluetooth/bluetooth_printing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <tuple>

namespace orbeka::bluetooth {

namespace {

constexpr const char* kUnavailable = "Bluetooth indisponible: ";
constexpr const char* kNoAdapter = "Aucun adaptateur Bluetooth détecté.";
constexpr const char* kScanFailed = "Recherche Bluetooth impossible: ";
constexpr const char* kNotFound =
    "Imprimante Bluetooth introuvable. Vérifiez qu'elle est allumée et à portée.";
constexpr const char* kConnectFailed = "Connexion Bluetooth impossible: ";
constexpr const char* kDiscoverFailed = "Découverte Bluetooth impossible: ";
constexpr const char* kNoWritable = "Cette imprimante n'expose aucun canal d'écriture.";
constexpr const char* kSendFailed = "Envoi Bluetooth impossible: ";

// The upper bound on one write, even when the MTU would carry more.
constexpr std::size_t kMaxChunk = 180;
constexpr int kAttHeader = 3;
constexpr int kMinimumMtu = 23;

// Entries must be in lower case, as they are compared with lowered UUIDs. Their order here gives
// no priority.
constexpr std::array<std::string_view, 4> kPreferred = {
    "00002af1-0000-1000-8000-00805f9b34fb",
    "0000ae01-0000-1000-8000-00805f9b34fb",
    "0000ff02-0000-1000-8000-00805f9b34fb",
    "0000fee8-0000-1000-8000-00805f9b34fb",
};

// Canonical UUID texts of one case sort as their 128-bit numbers do.
std::string lower(std::string text) {
    // The cast to unsigned char matters: std::tolower is undefined for negative values other than
    // EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool takesWrites(const GattCharacteristic& c) {
    return (c.properties & (kWrite | kWriteWithoutResponse)) != 0;
}

Result<std::unique_ptr<BluetoothAdapter>> takeAdapter(BluetoothStack& stack) {
    auto adapter = stack.firstAdapter();
    if (!adapter.ok()) return fail(kUnavailable + adapter.error());
    // A null adapter is a successful answer from the stack; turning it into a failure here lets
    // callers dereference the result without another check.
    if (!adapter.value()) return fail(kNoAdapter);
    return adapter;
}

// The steps after the connection; the caller disconnects whatever they answer.
Done connectAndWrite(BluetoothAdapter& adapter, io::Clock& clock, const std::string& deviceId,
                     std::span<const std::uint8_t> data, const BluetoothTimings& timings) {
    const Done connected = adapter.connect(deviceId, timings.connectDeadline);
    if (!connected.ok()) return fail(kConnectFailed + connected.error());

    const auto characteristics = adapter.discover(timings.discoverDeadline);
    if (!characteristics.ok()) return fail(kDiscoverFailed + characteristics.error());
    const auto target = chooseCharacteristic(characteristics.value());
    if (!target) return fail(kNoWritable);
    // A characteristic offering both kinds of write is written without response.
    const WriteType type = (target->properties & kWriteWithoutResponse) != 0
                               ? WriteType::WithoutResponse
                               : WriteType::WithResponse;

    const std::size_t size = chunkSize(adapter.mtu());
    // Rounds up: 500 bytes in chunks of 180 give (500 + 179) / 180 = 3. With the default timings
    // the deadline is then 10000 + 3 * 250 = 10750 ms from now. Empty data gives 0 chunks and
    // skips the loop, which counts as success.
    const std::size_t chunks = (data.size() + size - 1) / size;
    const auto deadline = clock.steadyNow() + timings.writeDeadlineBase +
                          timings.writeDeadlinePerChunk * static_cast<long>(chunks);
    for (std::size_t offset = 0; offset < data.size(); offset += size) {
        // Each write gets only what remains of the shared deadline. The cast drops fractions, so
        // less than one millisecond left counts as passed.
        const auto left = std::chrono::duration_cast<Millis>(deadline - clock.steadyNow());
        if (left <= Millis::zero()) return fail(std::string(kSendFailed) + kDeadlinePassed);
        const Done written = adapter.write(
            *target, data.subspan(offset, std::min(size, data.size() - offset)), type, left);
        if (!written.ok()) return fail(kSendFailed + written.error());
        // Also runs after the last chunk, so the disconnect does not follow directly on the final
        // write.
        adapter.pause(timings.chunkPause);
    }
    return done();
}

}  // namespace

std::optional<GattCharacteristic> chooseCharacteristic(
    std::vector<GattCharacteristic> characteristics) {
    // Works on the by-value copy. The result therefore carries lower-case UUIDs, whatever case the
    // adapter reported.
    for (auto& c : characteristics) {
        c.uuid = lower(c.uuid);
        c.serviceUuid = lower(c.serviceUuid);
    }
    // Sorting makes the choice independent of discovery order. Among preferred UUIDs the lowest
    // text wins: with both 0000ff02 and 0000fee8 writable, 0000fee8 is taken although it stands
    // later in the table.
    std::stable_sort(characteristics.begin(), characteristics.end(),
                     [](const GattCharacteristic& a, const GattCharacteristic& b) {
                         return std::tie(a.uuid, a.serviceUuid) < std::tie(b.uuid, b.serviceUuid);
                     });
    const auto preferred = [](const GattCharacteristic& c) {
        return std::find(kPreferred.begin(), kPreferred.end(), c.uuid) != kPreferred.end();
    };
    for (const auto& c : characteristics)
        if (preferred(c) && takesWrites(c)) return c;
    for (const auto& c : characteristics)
        if (takesWrites(c)) return c;
    return std::nullopt;
}

std::size_t chunkSize(int mtu) {
    // An MTU of 0 counts as 23 and gives 20 bytes; 100 gives 97; 247 would give 244 and is cut to
    // 180. The result is at least 20, so the caller can divide by it.
    const int usable = std::max(mtu, kMinimumMtu) - kAttHeader;
    return std::min(kMaxChunk, static_cast<std::size_t>(usable));
}

Result<std::vector<BluetoothPrinter>> listBluetoothPrinters(BluetoothStack& stack,
                                                            const BluetoothTimings& timings) {
    auto adapter = takeAdapter(stack);
    if (!adapter.ok()) return fail(adapter.error());
    BluetoothAdapter& a = *adapter.value();

    const Done scanning = a.startScan();
    if (!scanning.ok()) return fail(kScanFailed + scanning.error());
    a.pause(timings.scan);
    const auto seen = a.devicesSeen();
    if (!seen.ok()) return fail(kScanFailed + seen.error());
    a.stopScan();

    std::vector<BluetoothPrinter> printers;
    // Devices without a local name are left out, as there would be nothing to show for them.
    for (const auto& device : seen.value())
        if (device.localName) printers.push_back({device.id, *device.localName});
    return printers;
}

Done bluetoothPrint(BluetoothStack& stack, io::Clock& clock, const std::string& deviceId,
                    std::span<const std::uint8_t> data, const BluetoothTimings& timings) {
    auto adapter = takeAdapter(stack);
    if (!adapter.ok()) return fail(adapter.error());
    BluetoothAdapter& a = *adapter.value();

    const Done scanning = a.startScan();
    if (!scanning.ok()) return fail(kScanFailed + scanning.error());
    bool found = false;
    // With the defaults this looks up to 16 times, 500 ms apart, so about 8 s at most, and ends
    // early once the id is seen.
    for (int round = 0; round < timings.lookupRounds && !found; ++round) {
        a.pause(timings.lookupInterval);
        const auto seen = a.devicesSeen();
        if (!seen.ok()) return fail(kScanFailed + seen.error());
        found = std::any_of(seen.value().begin(), seen.value().end(),
                            [&](const SeenDevice& d) { return d.id == deviceId; });
    }
    a.stopScan();
    if (!found) return fail(kNotFound);

    const Done printed = connectAndWrite(a, clock, deviceId, data, timings);
    // Runs after a failed connection too, and `printed` keeps the outcome from before it.
    a.disconnect();
    return printed;
}

}  // namespace orbeka::bluetooth
