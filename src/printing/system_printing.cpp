#include "system_printing.h"

#include "qt_serial_ports.h"
#include "web_html_printer.h"

namespace orbeka::printing {
namespace {

class SystemPrinting final : public QObject {
  public:
    SystemPrinting(io::ProcessRunner& processes, QObject* owner)
        : QObject(owner), spooler(makeSystemSpooler(processes)), html(new WebHtmlPrinter(this)) {}

    std::unique_ptr<Spooler> spooler;
    QtSerialPorts serial;
    WebHtmlPrinter* html;
};

}  // namespace

PrintingServices systemPrintingServices(io::ProcessRunner& processes, QObject* owner) {
    auto* system = new SystemPrinting(processes, owner);
    return PrintingServices{*system->spooler, system->serial, *system->html};
}

}  // namespace orbeka::printing
