/*
 * Lists serial ports and opens them for writing with Qt Serial Port's blocking calls, so no event
 * loop is needed. `open` hands out a line only once each setting has been accepted, and that line
 * owns the port until it is destroyed.
 */
#include "printing/serial/qt_serial_ports.h"

#include <QSerialPort>
#include <QSerialPortInfo>

#include <algorithm>

namespace orbeka::printing {
namespace {

class QtSerialLine final : public SerialLine {
  public:
    explicit QtSerialLine(std::unique_ptr<QSerialPort> port) : port_(std::move(port)) {}
    ~QtSerialLine() override { port_->close(); }

    // QSerialPort's `write` only fills a buffer; the loop then waits until that buffer has drained
    // or the time is up.
    Done write(std::string_view bytes, std::chrono::milliseconds deadline) override {
        const auto until = std::chrono::steady_clock::now() + deadline;
        if (port_->write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()))
            return fail(port_->errorString().toStdString());
        while (port_->bytesToWrite() > 0) {
            // Worked out again on each turn, since one wait may end after only part of the buffer
            // has gone: with a 200 ms deadline, a first wait of 150 ms leaves 50 ms for the next.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return fail("sending timed out");
            // A false return counts as a failure only while bytes are still waiting.
            if (!port_->waitForBytesWritten(static_cast<int>(left.count())) &&
                port_->bytesToWrite() > 0) {
                // A wait that ran out of time gets the same text as the check above; other errors
                // keep Qt's own message.
                if (port_->error() == QSerialPort::TimeoutError ||
                    port_->error() == QSerialPort::NoError)
                    return fail("sending timed out");
                return fail(port_->errorString().toStdString());
            }
        }
        return done();
    }

  private:
    std::unique_ptr<QSerialPort> port_;
};

}  // namespace

std::vector<SerialPortEntry> QtSerialPorts::list() {
    std::vector<SerialPortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.push_back({info.portName().toStdString(), info.description().toStdString()});
    // Sorted before the extra ports are appended, so those keep their given order at the end.
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortEntry& a, const SerialPortEntry& b) { return a.name < b.name; });
    ports.insert(ports.end(), alsoListed_.begin(), alsoListed_.end());
    return ports;
}

Result<std::unique_ptr<SerialLine>> QtSerialPorts::open(const std::string& name) {
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(QString::fromStdString(name));
    if (!port->open(QIODevice::WriteOnly)) return fail(port->errorString().toStdString());
    // Receipt printers take 115200 8N1 without flow control; a setting the line refuses would
    // garble every byte, so it fails the print rather than being ignored.
    if (!port->setBaudRate(QSerialPort::Baud115200) || !port->setDataBits(QSerialPort::Data8) ||
        !port->setParity(QSerialPort::NoParity) || !port->setStopBits(QSerialPort::OneStop) ||
        !port->setFlowControl(QSerialPort::NoFlowControl)) {
        // Copied before `close`, which resets the device's error string.
        const std::string why = port->errorString().toStdString();
        port->close();
        return fail(why);
    }
    return std::unique_ptr<SerialLine>(std::make_unique<QtSerialLine>(std::move(port)));
}

}  // namespace orbeka::printing
