/*
 * Builds the spooler, serial ports and HTML printer as one object tied to `owner`, and hands them
 * out together as the printing services. The test hooks are read once, at that moment.
 */
#include "printing/system_printing.h"

#include "printing/html/web_html_printer.h"
#include "printing/serial/qt_serial_ports.h"

#include <QStringList>

#ifndef ORBEKA_TEST_HOOKS
#define ORBEKA_TEST_HOOKS 0
#endif

namespace orbeka::printing {
namespace {

class SystemPrinting final : public QObject {
  public:
    SystemPrinting(io::ProcessRunner& processes, QObject* owner, PrintingTestHooks hooks)
        : QObject(owner),
          spooler(makeSystemSpooler(processes)),
          serial(std::move(hooks.serialPorts)),
          html(new WebHtmlPrinter(this, hooks.pdfFile)) {}

    std::unique_ptr<Spooler> spooler;
    QtSerialPorts serial;
    WebHtmlPrinter* html;
};

}  // namespace

PrintingTestHooks printingTestHooks() {
    PrintingTestHooks hooks;
    // An ordinary `if` keeps the code below compiled in every build, though it runs only with
    // hooks on.
    if (!ORBEKA_TEST_HOOKS) return hooks;
    hooks.pdfFile = qEnvironmentVariable("ORBEKA_PRINT_TO_PDF");
    for (const QString& port :
         qEnvironmentVariable("ORBEKA_TEST_SERIAL_PORTS").split(u':', Qt::SkipEmptyParts))
        hooks.serialPorts.push_back({port.toStdString(), {}});
    return hooks;
}

PrintingServices systemPrintingServices(io::ProcessRunner& processes, QObject* owner) {
    // Not deleted here: its QObject parent, `owner`, deletes it.
    auto* system = new SystemPrinting(processes, owner, printingTestHooks());
    return PrintingServices{*system->spooler, system->serial, *system->html};
}

}  // namespace orbeka::printing
