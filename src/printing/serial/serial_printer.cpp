/*
 * Sends a print job to a serial port in small chunks, and provides fake ports that record what
 * they receive. `printOverSerial` checks the name against the current list, opens the port, writes
 * the chunks with short pauses and lets the printer settle before the port closes.
 */
#include "printing/serial/serial_printer.h"

#include <algorithm>
#include <thread>

namespace orbeka::printing {
namespace {

// Counts itself in the owner's `openNow` from construction to destruction, so a count back at zero
// shows the line was closed. It keeps a reference to the owner, which must outlive it.
class FakeLine final : public SerialLine {
  public:
    FakeLine(FakeSerialPorts& owner, std::string port) : owner_(owner), port_(std::move(port)) {
        ++owner_.openNow[port_];
    }
    ~FakeLine() override { --owner_.openNow[port_]; }
    Done write(std::string_view bytes, std::chrono::milliseconds) override {
        if (const auto it = owner_.refuseWrite.find(port_); it != owner_.refuseWrite.end())
            return fail(it->second);
        owner_.writes[port_].emplace_back(bytes);
        return done();
    }

  private:
    FakeSerialPorts& owner_;
    std::string port_;
};

}  // namespace

// For 3000 bytes in chunks of 512, the offsets run from 0 to 2560 and the last chunk holds 440
// bytes; it is the only one with a pause, as 2560 is 5 × 512. A size of 0 gives no chunks.
// `chunkSize` must not be 0, or the offset would not advance.
std::vector<SerialChunk> serialChunks(std::size_t size, std::size_t chunkSize) {
    std::vector<SerialChunk> chunks;
    for (std::size_t offset = 0; offset < size; offset += chunkSize)
        chunks.push_back({offset, std::min(chunkSize, size - offset),
                          offset > 0 && offset % (5 * chunkSize) == 0});
    return chunks;
}

Done printOverSerial(SerialPorts& ports, const std::string& port, std::string_view data,
                     SerialLimits limits) {
    if (port.empty()) return fail("Port série manquant.");
    // The page names the port, so it may only name one the list offers: never another
    // terminal, a modem or any device file the user can write to.
    const std::vector<SerialPortEntry> listed = ports.list();
    if (std::none_of(listed.begin(), listed.end(),
                     [&](const SerialPortEntry& entry) { return entry.name == port; }))
        return fail(kUnknownSerialPort);
    // Starts after the listing, so the limit covers opening, writing and the pauses between
    // chunks, but not the listing or the final settle time.
    const auto until = std::chrono::steady_clock::now() + limits.overall;
    auto line = ports.open(port);
    if (!line.ok()) return fail("Ouverture du port série impossible: " + line.error());
    for (const SerialChunk& chunk : serialChunks(data.size())) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return fail("Envoi de l'impression impossible: sending timed out");
        const Done written = line.value()->write(data.substr(chunk.offset, chunk.length), left);
        if (!written.ok()) return fail("Envoi de l'impression impossible: " + written.error());
        if (chunk.pauseAfter) std::this_thread::sleep_for(limits.pause);
    }
    // `line` is still open here and closes as the function returns, so this wait has to come
    // before the return.
    std::this_thread::sleep_for(limits.settle);
    return done();
}

Result<std::unique_ptr<SerialLine>> FakeSerialPorts::open(const std::string& port) {
    // Recorded before the refusal check, so refused attempts appear in `opened` too.
    opened.push_back(port);
    if (const auto it = refuseOpen.find(port); it != refuseOpen.end()) return fail(it->second);
    return std::unique_ptr<SerialLine>(std::make_unique<FakeLine>(*this, port));
}

}  // namespace orbeka::printing
