/*
 * Checks who is calling, hands the named operation to the registry and carries its outcome back,
 * either through a future or as a queued signal. A refused caller is answered through the same
 * reply as a dispatched call, so the page sees an ordinary failure.
 */
#include "app/bridge.h"

#include <QMetaObject>
#include <QPointer>
#include <QPromise>

#include <memory>

namespace orbeka {

Bridge::Bridge(const Registry& registry, std::function<bool()> callerIsPackagedUi, QObject* parent)
    : QObject(parent), registry_(registry), callerIsPackagedUi_(std::move(callerIsPackagedUi)) {
    // The channel answers a method's QFuture once it is finished, through this conversion.
    qRegisterMetaType<QFuture<QString>>();
}

QFuture<QString> Bridge::call(const QString& name, const QString& argsJson) {
    // QPromise can only be moved; the shared pointer keeps the reply copyable and the promise
    // alive until the reply runs.
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> future = promise->future();
    promise->start();
    auto reply = [promise](Outcome outcome) {
        // Read before json(), which is called on the moved outcome and may consume it.
        const bool ok = outcome.isOk();
        std::string answer = std::move(outcome).json();
        answer.insert(answer.begin(), ok ? '1' : '0');
        promise->addResult(QString::fromStdString(answer));
        promise->finish();
    };
    if (!callerIsPackagedUi_()) {
        reply(Outcome::fail(refusedCaller()));
        return future;
    }
    registry_.dispatch(name.toStdString(), argsJson.toStdString(), std::move(reply));
    return future;
}

void Bridge::invoke(const QString& callId, const QString& name, const QString& argsJson) {
    QPointer<Bridge> self(this);
    auto reply = [self, callId](Outcome outcome) {
        const bool ok = outcome.isOk();
        const std::string payload = std::move(outcome).json();
        // The work may finish on another thread. Queuing on this object emits the signal from its
        // own thread through the event loop, even for an immediate refusal.
        QMetaObject::invokeMethod(
            self.data(),
            [self, callId, ok, text = QString::fromStdString(payload)] {
                if (self) emit self->settled(callId, ok, text);
            },
            Qt::QueuedConnection);
    };
    if (!callerIsPackagedUi_()) {
        reply(Outcome::fail(refusedCaller()));
        return;
    }
    registry_.dispatch(name.toStdString(), argsJson.toStdString(), std::move(reply));
}

void Bridge::emitHostEvent(const QString& name, const QString& payloadJson) {
    QPointer<Bridge> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, name, payloadJson] {
            if (self) emit self->hostEvent(name, payloadJson);
        },
        Qt::QueuedConnection);
}

}  // namespace orbeka
