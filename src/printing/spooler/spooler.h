#pragma once

#include "core/result.h"
#include "io/child_process.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbeka::printing {

// The operating system's print spooler, taking bytes in raw mode (no driver touches them).
class Spooler {
  public:
    virtual ~Spooler() = default;
    // No printer (or an empty name): the spooler's default destination.
    virtual Done printRaw(const std::optional<std::string>& printer, std::string_view data) = 0;
    // The destinations' names; empty when the spooler cannot be asked.
    virtual std::vector<std::string> printers() = 0;
};

struct CupsLimits {
    // `lp` only hands the job to the scheduler; one still running after this is stuck.
    std::chrono::milliseconds print{60'000};
    std::chrono::milliseconds list{15'000};
};

// Through the CUPS command-line tools `lp` and `lpstat`, found on PATH.
class CupsSpooler final : public Spooler {
  public:
    explicit CupsSpooler(io::ProcessRunner& processes, CupsLimits limits = {})
        : processes_(processes), limits_(limits) {}
    Done printRaw(const std::optional<std::string>& printer, std::string_view data) override;
    std::vector<std::string> printers() override;

  private:
    io::ProcessRunner& processes_;
    CupsLimits limits_;
};

inline constexpr const char* kUnknownSystemPrinter =
    "Imprimante système introuvable. Choisissez-la de nouveau dans les réglages de "
    "l’imprimante.";

// Prints only on the default destination or on one that `inner.printers()` lists now. The
// Windows spooler opens whatever a name points at, a `\\host\queue` share included (and
// offers the user's credentials to that host): a page must not choose such a name itself.
class ListedPrintersOnly final : public Spooler {
  public:
    explicit ListedPrintersOnly(std::unique_ptr<Spooler> inner) : inner_(std::move(inner)) {}
    Done printRaw(const std::optional<std::string>& printer, std::string_view data) override;
    std::vector<std::string> printers() override { return inner_->printers(); }

  private:
    std::unique_ptr<Spooler> inner_;
};

// The spooler of this system: CUPS, or the Windows spooler (behind `ListedPrintersOnly`) on
// Windows.
std::unique_ptr<Spooler> makeSystemSpooler(io::ProcessRunner& processes);

// `lpstat -e`'s output: one name per line, CR LF or LF, blank lines skipped.
std::vector<std::string> parsePrinterList(std::string_view output);
// Invalid UTF-8 sequences become U+FFFD, so that any output of a tool can be shown.
std::string decodeUtf8Lossy(std::string_view bytes);

}  // namespace orbeka::printing
