#pragma once

#include "core/executor.h"
#include "core/registry.h"
#include "updater/updater.h"

#include <functional>
#include <string>

namespace orbeka {

// Sends a host event to the UI; called from worker threads.
using EmitEvent = std::function<void(const std::string& event, const Json& payload)>;
// Writes an English line to the host's log; called from worker threads.
using LogFailure = std::function<void(const std::string& line)>;

inline constexpr const char* kUpdaterInterrupted = "Tâche de mise à jour interrompue: ";
inline constexpr const char* kDownloadProgressEvent = "updater://download-progress";
inline constexpr const char* kDownloadFinishedEvent = "updater://download-finished";

// "updater|check"                {}       → null, or {id, version, currentVersion, date, body,
//                                            rawJson}
// "updater|download"             {id}     → null; the verified installer waits for install
// "updater|install"              {id}     → null; needs a finished download of that id
// "updater|download_and_install" {id}     → null
// Downloads report "updater://download-progress" {id, chunkLength, contentLength|null} and
// "updater://download-finished" {id}. The updates found by `check` are kept here between
// calls; `updater` and `emitEvent` must outlive the registry. The UI ignores update failures,
// so every failed check, download and install is also written to `logFailure`.
void registerUpdaterFacility(Registry& registry, Executor& executor, updater::Updater& updater,
                             EmitEvent emitEvent, LogFailure logFailure = {});

}  // namespace orbeka
