#pragma once

#include <functional>

class QObject;

namespace orbeka {

// A polite stop (SIGTERM, SIGINT; on Windows the console's close and the end of the user's
// session) quits the event loop like closing the window does, so the web profile is written
// out. Killing the process outright loses local storage the web engine has not written yet.
// `stop` runs on the event loop's thread; a second signal ends the process the default way.
// Install once, after the application object exists; `context` owns what it sets up.
void quitOnPoliteStop(QObject* context, std::function<void()> stop);

}  // namespace orbeka
