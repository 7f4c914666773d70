#include "app/bridge.h"

#include <QMetaObject>
#include <QPointer>

namespace orbeka {

Bridge::Bridge(const Registry& registry, std::function<bool()> callerIsPackagedUi, QObject* parent)
    : QObject(parent), registry_(registry), callerIsPackagedUi_(std::move(callerIsPackagedUi)) {}

void Bridge::invoke(const QString& callId, const QString& name, const QString& argsJson) {
    QPointer<Bridge> self(this);
    auto reply = [self, callId](Outcome outcome) {
        const bool ok = outcome.isOk();
        // Strings in the payload are UTF-8 from the host's side; invalid bytes must not throw.
        const std::string payload = (ok ? outcome.value() : Json(outcome.error()))
                                        .dump(-1, ' ', false, Json::error_handler_t::replace);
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
