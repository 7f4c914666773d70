/*
 * Implements the Bluetooth adapter interface on Qt's asynchronous Low Energy classes. Each
 * blocking call starts a Qt operation and then runs a local event loop on the calling thread until
 * a state, an error or the timeout ends the wait. Scanning fills a map of known devices that
 * connecting reads, and discovery fills the service list that writing uses, so the calls must come
 * in that order and on one thread. Errors arriving through signals are kept in strings that the
 * later steps check.
 */
#include "printing/bluetooth/qt_bluetooth_stack.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QBluetoothUuid>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QMetaEnum>
#include <QTimer>

#include <functional>
#include <map>
#include <vector>

namespace orbeka::bluetooth {

namespace {

// How often a wait looks at its condition again; Qt signals wake nothing by themselves here.
constexpr int kPollMillis = 10;
// How long a disconnect may take before the controller is dropped anyway.
constexpr Millis kDisconnectWait{2000};

std::string text(const QString& s) { return s.toStdString(); }

template <class E>
std::string enumText(E value) {
    // Gives the enumerator's name; a value without one has no key, so 99 would become "error 99".
    const char* key = QMetaEnum::fromType<E>().valueToKey(static_cast<int>(value));
    return key ? key : "error " + std::to_string(static_cast<int>(value));
}

// Yields lower-case text without braces. Discovery and write both go through it, so their service
// UUIDs compare as equal strings.
std::string uuidText(const QBluetoothUuid& uuid) {
    return text(uuid.toString(QUuid::WithoutBraces).toLower());
}

// Runs this thread's event loop until `done` holds or `timeout` has passed; false on timeout.
bool runUntil(const std::function<bool()>& done, Millis timeout) {
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kPollMillis);
    // Checked once before any event runs, so a condition that already holds returns without
    // entering the loop.
    bool met = done();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        met = done();
        // The condition is evaluated before the clock, so one that comes true on the very tick
        // where time runs out still counts as met. Expiry is noticed only on a tick, so the wait
        // can overrun slightly.
        if (met || elapsed.hasExpired(timeout.count())) loop.quit();
    });
    if (!met) {
        poll.start();
        loop.exec();
    }
    return met;
}

class QtAdapter final : public BluetoothAdapter {
  public:
    explicit QtAdapter(const QBluetoothAddress& address) : address_(address) {}
    ~QtAdapter() override {
        // Services go before the controller they came from. Resetting here also matters for the
        // error strings: they are declared last and would otherwise be destroyed before the
        // objects whose handlers write to them.
        services_.clear();
        controller_.reset();
        agent_.reset();
    }

    Done startScan() override {
        agent_ = std::make_unique<QBluetoothDeviceDiscoveryAgent>(address_);
        // Until stopped: the command decides how long it listens.
        agent_->setLowEnergyDiscoveryTimeout(0);
        // Connected before the start so that an error raised during it is not missed. Errors
        // during the scan land in `scanError_`, which devicesSeen reports.
        QObject::connect(agent_.get(), &QBluetoothDeviceDiscoveryAgent::errorOccurred, agent_.get(),
                         [this] { scanError_ = text(agent_->errorString()); });
        agent_->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
        // Catches a scan that fails immediately; later failures come through the handler.
        if (agent_->error() != QBluetoothDeviceDiscoveryAgent::NoError)
            return fail(text(agent_->errorString()));
        return done();
    }

    Result<std::vector<SeenDevice>> devicesSeen() override {
        if (!scanError_.empty()) return fail(scanError_);
        std::vector<SeenDevice> seen;
        for (const QBluetoothDeviceInfo& info : agent_->discoveredDevices()) {
            const std::string id = identifier(info);
            // Keeps the latest device info under its id. The connect call needs this object, so a
            // device that no devicesSeen call returned cannot be connected to.
            known_.insert_or_assign(id, info);
            // Qt cannot tell an empty advertised name from none: both count as none.
            std::optional<std::string> name;
            if (!info.name().isEmpty()) name = text(info.name());
            seen.push_back({id, name});
        }
        return seen;
    }

    void stopScan() override {
        if (agent_ && agent_->isActive()) agent_->stop();
    }

    void pause(Millis duration) override {
        // A nested loop rather than a sleep: discovery signals are delivered on this thread and
        // would not be handled while it slept.
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(duration.count()), &loop, &QEventLoop::quit);
        loop.exec();
    }

    Done connect(const std::string& deviceId, Millis timeout) override {
        const auto it = known_.find(deviceId);
        if (it == known_.end()) return fail("unknown device " + deviceId);
        // createCentral gives an object without a parent, which the unique_ptr then owns.
        controller_.reset(QLowEnergyController::createCentral(it->second, address_));
        QObject::connect(controller_.get(), &QLowEnergyController::errorOccurred, controller_.get(),
                         [this] { controllerError_ = text(controller_->errorString()); });
        controller_->connectToDevice();
        const bool settled = runUntil(
            [this] {
                return !controllerError_.empty() ||
                       controller_->state() == QLowEnergyController::ConnectedState;
            },
            timeout);
        // Tested before `settled`, because an error ends the wait as met too and would otherwise
        // pass for a connection.
        if (!controllerError_.empty()) return fail(controllerError_);
        if (!settled) return fail(kDeadlinePassed);
        return done();
    }

    Result<std::vector<GattCharacteristic>> discover(Millis timeout) override {
        QElapsedTimer elapsed;
        elapsed.start();
        // Both waits below draw on one timeout: if listing the services took 5 s of 20 s, reading
        // their details gets 15 s.
        const auto left = [&] { return timeout - Millis(elapsed.elapsed()); };
        controller_->discoverServices();
        const bool listed = runUntil(
            [this] {
                // The unconnected state is included so that a device dropping out ends the wait at
                // once; it is told apart from success below.
                return !controllerError_.empty() ||
                       controller_->state() == QLowEnergyController::DiscoveredState ||
                       controller_->state() == QLowEnergyController::UnconnectedState;
            },
            left());
        if (!controllerError_.empty()) return fail(controllerError_);
        if (!listed) return fail(kDeadlinePassed);
        if (controller_->state() != QLowEnergyController::DiscoveredState)
            return fail("the device disconnected");

        services_.clear();
        for (const QBluetoothUuid& uuid : controller_->services()) {
            std::unique_ptr<QLowEnergyService> service(controller_->createServiceObject(uuid));
            // Qt returns null when it cannot create the service object; such a service is skipped.
            if (!service) continue;
            // Only UUIDs and properties are used, so reading the characteristic values is left out
            // to save time on the link.
            service->discoverDetails(QLowEnergyService::SkipValueDiscovery);
            services_.push_back(std::move(service));
        }
        std::string serviceError;
        const bool detailed = runUntil(
            [&] {
                // Holds once every service is fully discovered, or as soon as one reports an
                // error. With no services it holds at once and the answer is an empty list.
                for (const auto& s : services_) {
                    if (s->error() != QLowEnergyService::NoError) {
                        serviceError = enumText(s->error());
                        return true;
                    }
                    if (s->state() != QLowEnergyService::RemoteServiceDiscovered) return false;
                }
                return true;
            },
            left());
        // An error also ends the wait as met, so it is checked before the timeout.
        if (!serviceError.empty()) return fail(serviceError);
        if (!controllerError_.empty()) return fail(controllerError_);
        if (!detailed) return fail(kDeadlinePassed);

        // Qt's property flags use the GATT bit values, so the low byte can be compared directly
        // with `kWrite` and `kWriteWithoutResponse`.
        std::vector<GattCharacteristic> found;
        for (const auto& s : services_)
            for (const QLowEnergyCharacteristic& c : s->characteristics())
                found.push_back({uuidText(s->serviceUuid()), uuidText(c.uuid()),
                                 static_cast<std::uint8_t>(c.properties().toInt() & 0xff)});
        return found;
    }

    // Qt reports a negative MTU when it is unknown; the interface wants 0, which chunkSize then
    // treats as the minimum.
    int mtu() override { return controller_ ? std::max(controller_->mtu(), 0) : 0; }

    Done write(const GattCharacteristic& target, std::span<const std::uint8_t> bytes,
               WriteType type, Millis timeout) override {
        QLowEnergyService* service = nullptr;
        for (const auto& s : services_)
            if (uuidText(s->serviceUuid()) == target.serviceUuid) service = s.get();
        if (!service) return fail("service " + target.serviceUuid + " is gone");
        // Looked up again from the UUID text, because the interface's characteristic carries no Qt
        // handle.
        const QLowEnergyCharacteristic characteristic =
            service->characteristic(QBluetoothUuid(QString::fromStdString(target.uuid)));
        if (!characteristic.isValid()) return fail("characteristic " + target.uuid + " is gone");

        bool written = false;
        std::string error;
        // These handlers capture the local variables by reference, so both connections must be cut
        // before the method returns.
        const QMetaObject::Connection onWritten = QObject::connect(
            service, &QLowEnergyService::characteristicWritten, service, [&] { written = true; });
        const QMetaObject::Connection onError =
            QObject::connect(service, &QLowEnergyService::errorOccurred, service,
                             [&](QLowEnergyService::ServiceError e) { error = enumText(e); });
        // This QByteArray constructor copies the bytes, so the caller's buffer is not tied to the
        // queued write.
        service->writeCharacteristic(characteristic,
                                     QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<qsizetype>(bytes.size())),
                                     type == WriteType::WithoutResponse
                                         ? QLowEnergyService::WriteWithoutResponse
                                         : QLowEnergyService::WriteWithResponse);
        // A write without response has no acknowledgement: it is done once the stack took it,
        // which one turn of the loop shows by the absence of an error.
        const bool settled = runUntil(
            [&] {
                return written || !error.empty() || !controllerError_.empty() ||
                       controller_->state() == QLowEnergyController::UnconnectedState ||
                       type == WriteType::WithoutResponse;
            },
            timeout);
        // For this type the wait above returned without running the loop, so pending events,
        // including an error signal, are handled here while the handlers are still connected.
        if (type == WriteType::WithoutResponse) QCoreApplication::processEvents();
        QObject::disconnect(onWritten);
        QObject::disconnect(onError);
        // The most specific cause is reported first: the service's error, then the controller's,
        // then a lost connection, and last the timeout.
        if (!error.empty()) return fail(error);
        if (!controllerError_.empty()) return fail(controllerError_);
        if (controller_->state() == QLowEnergyController::UnconnectedState)
            return fail("the device disconnected");
        if (!settled) return fail(kDeadlinePassed);
        return done();
    }

    void disconnect() override {
        // There is no controller when connect was refused for an unknown device.
        if (!controller_) return;
        controller_->disconnectFromDevice();
        // The result is ignored: after the wait the objects are released whether or not the device
        // confirmed.
        runUntil([this] { return controller_->state() == QLowEnergyController::UnconnectedState; },
                 kDisconnectWait);
        services_.clear();
        controller_.reset();
    }

  private:
    // The address where the stack gives one; otherwise (macOS) the stack's own device UUID.
    static std::string identifier(const QBluetoothDeviceInfo& info) {
        // Listing and printing use separate adapters, so the same device must give the same text
        // in both; upper case fixes the form.
        if (!info.address().isNull()) return text(info.address().toString().toUpper());
        return text(info.deviceUuid().toString(QUuid::WithoutBraces).toUpper());
    }

    QBluetoothAddress address_;
    std::unique_ptr<QBluetoothDeviceDiscoveryAgent> agent_;
    std::unique_ptr<QLowEnergyController> controller_;
    // Filled by discover and emptied before the controller is released.
    std::vector<std::unique_ptr<QLowEnergyService>> services_;
    std::map<std::string, QBluetoothDeviceInfo> known_;
    std::string scanError_;
    // Once set, discover and write fail with it as well; a new adapter starts with it empty.
    std::string controllerError_;
};

class QtStack final : public BluetoothStack {
  public:
    Result<std::unique_ptr<BluetoothAdapter>> firstAdapter() override {
        const QList<QBluetoothHostInfo> adapters = QBluetoothLocalDevice::allDevices();
        // No adapter is a success holding a null pointer, which the caller turns into its own
        // message.
        if (adapters.isEmpty()) return std::unique_ptr<BluetoothAdapter>{};
        return std::unique_ptr<BluetoothAdapter>(
            std::make_unique<QtAdapter>(adapters.first().address()));
    }
};

}  // namespace

std::unique_ptr<BluetoothStack> makeQtBluetoothStack() { return std::make_unique<QtStack>(); }

}  // namespace orbeka::bluetooth
