#pragma once

#include "core/registry.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>

namespace orbeka {

// The one object the page reaches over the web channel. The UI uses `call`, answered by the
// channel's reply to the method once the work is done. `invoke` returns at once and the answer
// comes back as `settled` with the same call id, from whichever thread finished the work; the
// page chooses those ids and the host echoes them unchanged (the test probes use this form).
class Bridge : public QObject {
    Q_OBJECT
  public:
    Bridge(const Registry& registry, std::function<bool()> callerIsPackagedUi,
           QObject* parent = nullptr);

    Q_INVOKABLE void invoke(const QString& callId, const QString& name, const QString& argsJson);

    // The same call answered as the method's own return value: the channel sends it when the
    // work ends, as the one message back, where `invoke` costs an empty answer at once and then
    // `settled`. The text is "1" and the payload on success, "0" and the error sentence on
    // failure.
    Q_INVOKABLE QFuture<QString> call(const QString& name, const QString& argsJson);

    // Host-to-page notifications (download progress and the like); safe from any thread.
    void emitHostEvent(const QString& name, const QString& payloadJson);

  signals:
    void settled(const QString& callId, bool ok, const QString& payloadJson);
    void hostEvent(const QString& name, const QString& payloadJson);

  private:
    const Registry& registry_;
    std::function<bool()> callerIsPackagedUi_;
};

}  // namespace orbeka
