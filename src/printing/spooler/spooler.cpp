/*
 * Hands raw print data to the operating system's spooler and lists its printers: through `lp` and
 * `lpstat` where CUPS is used, through the Windows spooler functions elsewhere.
 * `makeSystemSpooler` picks one at compile time and, on Windows, wraps it so that a named printer
 * is checked against the list first. What the CUPS tools write is decoded as UTF-8 with bad bytes
 * replaced, so printer names and error texts are valid UTF-8.
 */
#include "printing/spooler/spooler.h"

#include <algorithm>

#if defined(_WIN32)
#include "printing/spooler/windows_spooler.h"

#include <cstdint>
#endif

namespace orbeka::printing {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

// Returns a view into `text`, so the caller's string must outlive the result. Text made only of
// blanks gives an empty view.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The length of the valid UTF-8 sequence at the start of `bytes`, 0 when it is not one.
std::size_t validSequence(std::string_view bytes) {
    // Plain char may be signed, in which case a byte such as 0xC3 would be negative and fail the
    // range tests below.
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // Reads the first byte unchecked: callers must pass at least one.
    const unsigned char lead = at(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input is invalid, and `at` must not read past the view.
    if (bytes.size() < length) return 0;
    if (at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (at(i) < 0x80 || at(i) > 0xBF) return 0;
    return length;
}

#if defined(_WIN32)
class WindowsSpooler final : public Spooler {
  public:
    Done printRaw(const std::optional<std::string>& printer, std::string_view data) override {
        const std::vector<std::uint8_t> bytes(data.begin(), data.end());
        // An empty name becomes no name, so both ask for the default printer.
        const std::optional<std::string> name =
            printer && !printer->empty() ? printer : std::nullopt;
        if (auto error = windowsSpoolerPrintRaw(name, bytes)) return fail(std::move(*error));
        return done();
    }
    std::vector<std::string> printers() override { return windowsSpoolerPrinters(); }
};
#endif

}  // namespace

// Each turn removes at least one byte, so the loop ends. A bad sequence loses only its first byte
// before decoding resumes: "A", 0xFF, "B" gives A, U+FFFD, B, while a cut-off 0xE2 0x82 at the end
// gives two U+FFFD. One bad byte becomes three, so the result may outgrow the reserved size.
std::string decodeUtf8Lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t length = validSequence(bytes);
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            bytes.remove_prefix(1);
        } else {
            text += bytes.substr(0, length);
            bytes.remove_prefix(length);
        }
    }
    return text;
}

// `rest` and `line` are views into `text`, so the names are copied out before it goes away.
std::vector<std::string> parsePrinterList(std::string_view output) {
    const std::string text = decodeUtf8Lossy(output);
    std::vector<std::string> names;
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        // Without a final newline `end` is npos and `substr` takes all that remains, so the last
        // name is kept. Trimming also removes the CR of a CR LF ending.
        const std::string_view line = trimmed(rest.substr(0, end));
        if (!line.empty()) names.emplace_back(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return names;
}

Done CupsSpooler::printRaw(const std::optional<std::string>& printer, std::string_view data) {
    io::ProcessRequest request;
    request.argv = {"lp", "-o", "raw"};
    if (printer && !printer->empty()) {
        request.argv.push_back("-d");
        request.argv.push_back(*printer);
    }
    // No file name is given to `lp`, so it reads the document from its standard input.
    request.input = std::string(data);
    request.deadline = limits_.print;
    const auto outcome = processes_.run(request);
    if (!outcome.ok()) return fail("Impression système indisponible: " + outcome.error());
    const io::ProcessOutcome& ended = outcome.value();
    // Tested before the general failure below, because a killed `lp` may have written nothing to
    // stderr that explains it.
    if (ended.end == io::ProcessOutcome::End::KilledAtDeadline)
        return fail("Impression échouée: " + ended.describe());
    // The decoded text is a temporary that `trimmed` only views; copying it into a std::string
    // within the same expression keeps the message valid.
    if (!ended.succeeded())
        return fail("Impression refusée: " + std::string(trimmed(decodeUtf8Lossy(ended.err))));
    return done();
}

std::vector<std::string> CupsSpooler::printers() {
    io::ProcessRequest request;
    request.argv = {"lpstat", "-e"};
    request.deadline = limits_.list;
    const auto outcome = processes_.run(request);
    // A tool that cannot run or fails gives the same empty list as a system without printers.
    if (!outcome.ok() || !outcome.value().succeeded()) return {};
    return parsePrinterList(outcome.value().out);
}

Done ListedPrintersOnly::printRaw(const std::optional<std::string>& printer,
                                  std::string_view data) {
    // Only a named printer is checked, by exact match against a list fetched for this print, so
    // one removed since it was chosen is refused. No name, or an empty one, goes straight to the
    // default destination.
    if (printer && !printer->empty()) {
        const std::vector<std::string> listed = inner_->printers();
        if (std::find(listed.begin(), listed.end(), *printer) == listed.end())
            return fail(kUnknownSystemPrinter);
    }
    return inner_->printRaw(printer, data);
}

// `processes` is used only in the CUPS branch, where the spooler keeps a reference to it, so it
// must outlive the returned object.
std::unique_ptr<Spooler> makeSystemSpooler([[maybe_unused]] io::ProcessRunner& processes) {
#if defined(_WIN32)
    return std::make_unique<ListedPrintersOnly>(std::make_unique<WindowsSpooler>());
#else
    return std::make_unique<CupsSpooler>(processes);
#endif
}

}  // namespace orbeka::printing
