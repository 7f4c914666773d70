/*
 * Offers the updater to the UI as four registry commands: check, download, install, and the last
 * two in one. A check that finds an update stores it under a new id, which the other commands pass
 * back to reach it. The handlers run through the executor, share one Facility and log failures
 * before returning them. The map's mutex is held only for a lookup or change, while an update's
 * own `busy` is held for a whole download or install.
 */
#include "updater/register_updater.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace orbeka {
namespace {

using updater::AvailableUpdate;
using updater::Updater;
namespace fs = std::filesystem;

// An update found by `check`. `busy` keeps one download or install of it at a time.
struct PendingUpdate {
    explicit PendingUpdate(AvailableUpdate u) : update(std::move(u)) {}
    // Constant, so an id keeps meaning the release that was described to the UI.
    const AvailableUpdate update;
    std::mutex busy;
    std::optional<fs::path> installer;  // verified, guarded by `busy`
};

class PendingUpdates {
  public:
    // Ids start at 1 and are not reused, so an old id can't reach a later update. Two checks that
    // find the same release give two separate entries.
    std::int64_t add(AvailableUpdate update) {
        std::lock_guard lock(mutex_);
        const auto id = nextId_++;
        updates_.emplace(id, std::make_shared<PendingUpdate>(std::move(update)));
        return id;
    }
    // Hands out shared ownership: the update and its mutex stay alive for the running operation
    // even after `remove` has erased the entry.
    std::shared_ptr<PendingUpdate> find(std::int64_t id) const {
        std::lock_guard lock(mutex_);
        const auto it = updates_.find(id);
        return it == updates_.end() ? nullptr : it->second;
    }
    void remove(std::int64_t id) {
        std::lock_guard lock(mutex_);
        updates_.erase(id);
    }

  private:
    mutable std::mutex mutex_;
    std::int64_t nextId_ = 1;
    std::map<std::int64_t, std::shared_ptr<PendingUpdate>> updates_;
};

struct Facility {
    Facility(Updater& u, EmitEvent e, LogFailure l)
        : updater(u), emit(std::move(e)), log(std::move(l)) {}
    // Held by reference, so the updater must outlive the registered handlers.
    Updater& updater;
    EmitEvent emit;
    LogFailure log;
    PendingUpdates pending;

    // The failure goes to the log as well as to the UI, which ignores it.
    Outcome logged(const std::string& step, Outcome outcome) const {
        // `log` may be empty; the outcome is passed on unchanged either way.
        if (!outcome.isOk() && log) log("update " + step + " failed: " + outcome.error());
        return outcome;
    }
};

Json describe(std::int64_t id, const AvailableUpdate& update) {
    return {{"id", id},
            {"version", update.version},
            {"currentVersion", update.currentVersion},
            {"date", update.date ? Json(*update.date) : Json(nullptr)},
            {"body", update.notes},
            {"rawJson", update.raw}};
}

Outcome check(Facility& facility) {
    auto found = facility.updater.check();
    if (!found.ok()) return Outcome::fail(found.error());
    // Having no update is a success with a null value, not a failure.
    if (!found.value()) return Outcome::ok(nullptr);
    const auto id = facility.pending.add(*found.value());
    return Outcome::ok(describe(id, *found.value()));
}

// Runs `work` on the pending update named by args.id, one operation per update at a time.
template <class Work>
Outcome withPending(Facility& facility, const Json& args, Work work) {
    const auto id = args.at("id").get<std::int64_t>();
    const auto pending = facility.pending.find(id);
    if (!pending)
        return Outcome::fail("no update with id " + std::to_string(id) + "; call check first");
    // Does not wait: a second request fails at once instead of holding a worker for the length of
    // a download. The lock is declared after `pending`, so it is released before what may be the
    // last reference to its mutex goes.
    std::unique_lock lock(pending->busy, std::try_to_lock);
    if (!lock.owns_lock())
        return Outcome::fail("the update " + std::to_string(id) +
                             " is already being downloaded or installed");
    return work(id, *pending);
}

Outcome download(Facility& facility, std::int64_t id, PendingUpdate& pending) {
    // An earlier download is discarded first, so if this one fails, no old installer is left to
    // install. Failure to delete the file is ignored.
    if (pending.installer) {
        std::error_code ignored;
        fs::remove(*pending.installer, ignored);
        pending.installer.reset();
    }
    auto file =
        facility.updater.download(pending.update, [&](const updater::DownloadProgress& progress) {
            facility.emit(kDownloadProgressEvent,
                          {{"id", id},
                           {"chunkLength", progress.chunkLength},
                           {"contentLength", progress.contentLength ? Json(*progress.contentLength)
                                                                    : Json(nullptr)}});
        });
    if (!file.ok()) return Outcome::fail(file.error());
    // Set only after success; `install` takes its presence as proof of a finished download.
    pending.installer = file.value();
    facility.emit(kDownloadFinishedEvent, {{"id", id}});
    return Outcome::ok(nullptr);
}

Outcome install(Facility& facility, std::int64_t id, PendingUpdate& pending) {
    if (!pending.installer)
        return Outcome::fail("the update " + std::to_string(id) + " has not been downloaded");
    const auto installer = *pending.installer;
    // Forgotten before the attempt, so each installer is tried once. After a failure the id still
    // works, but the update must be downloaded again.
    pending.installer.reset();
    auto installed = facility.updater.install(pending.update, installer);
    if (!installed.ok()) return Outcome::fail(installed.error());
    // Only an installed update leaves the map; using its id again then reports an unknown update.
    // `pending` stays valid here because withPending holds a reference.
    facility.pending.remove(id);
    return Outcome::ok(nullptr);
}

}  // namespace

void registerUpdaterFacility(Registry& registry, Executor& executor, updater::Updater& updater,
                             EmitEvent emitEvent, LogFailure logFailure) {
    // Each handler captures this pointer by value, which keeps the pending updates alive after
    // this function returns and common to all four commands.
    auto facility =
        std::make_shared<Facility>(updater, std::move(emitEvent), std::move(logFailure));
    const std::vector<ArgSpec> byId = {{"id", ArgType::Integer}};

    registry.add("updater|check", {},
                 onWorker(executor, kUpdaterInterrupted, [facility](const Json&) {
                     return facility->logged("check", check(*facility));
                 }));
    registry.add("updater|download", byId,
                 onWorker(executor, kUpdaterInterrupted, [facility](const Json& args) {
                     return facility->logged(
                         "download", withPending(*facility, args, [&](auto id, PendingUpdate& p) {
                             return download(*facility, id, p);
                         }));
                 }));
    registry.add("updater|install", byId,
                 onWorker(executor, kUpdaterInterrupted, [facility](const Json& args) {
                     return facility->logged(
                         "install", withPending(*facility, args, [&](auto id, PendingUpdate& p) {
                             return install(*facility, id, p);
                         }));
                 }));
    registry.add("updater|download_and_install", byId,
                 onWorker(executor, kUpdaterInterrupted, [facility](const Json& args) {
                     return facility->logged(
                         "download and install",
                         withPending(*facility, args, [&](auto id, PendingUpdate& p) {
                             // Both steps run under one hold of `busy`, so no other request can
                             // replace or take the installer between them. A failed download is
                             // returned as it is, and nothing is installed.
                             auto downloaded = download(*facility, id, p);
                             return downloaded.isOk() ? install(*facility, id, p) : downloaded;
                         }));
                 }));
}

}  // namespace orbeka
