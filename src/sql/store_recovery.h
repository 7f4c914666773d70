#pragma once

#include "sql/sqlite.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbeka::sql {

class Connection;

// Why a store file could not be used as it is.
enum class Unusable {
    Damaged,  // SQLite cannot read it (not a database, or its structure is broken)
    Newer,    // a newer build has applied migrations this one does not know
};

std::string_view reasonName(Unusable why);

// A recovery under way, as the marker file beside the store records it. The marker is written
// and made durable before anything is moved, and removed only once the old file's work is in
// the new store, so a recovery cut short by a kill or a full disk is finished at the next load
// instead of leaving a new store that looks sound and never mentions the old file.
struct RecoveryPlan {
    Unusable why = Unusable::Damaged;
    std::string movedTo;              // the old file's new name, in the same folder
    std::vector<std::string> pieces;  // the suffixes that existed: "-wal", "-shm", "" (the file)
};

// "<file>-recovery".
std::filesystem::path markerFor(const std::filesystem::path& file);

// Chooses "<stem>-<damaged|newer>-<YYYYMMDD-HHMMSS>[-n]<ext>" in the same folder (local time
// of `now`), a name none of the pieces has yet, and lists the pieces there are to move.
// Gives nothing when no free name was found.
std::optional<RecoveryPlan> planMove(const std::filesystem::path& file, Unusable why,
                                     std::chrono::system_clock::time_point now);

// Writes the marker through a temporary file, synced, renamed, and the folder synced.
// Gives the reason it could not, or nothing.
std::optional<std::string> writeMarker(const std::filesystem::path& file, const RecoveryPlan& plan);
// The marker beside `file`, if there is one that can be read. `problem` tells of one that could
// not.
std::optional<RecoveryPlan> readMarker(const std::filesystem::path& file, std::string& problem);
void removeMarker(const std::filesystem::path& file);

// Moves what is left to move of the plan's pieces (each one whose source is there and whose
// target is not), the companions before the file itself: a -wal left behind would be replayed
// into the new file created under the old name. Safe to run again after a kill part-way: a
// piece already moved has its target, and the new store's own companions, made after the move,
// are never taken for the old ones. Gives the reason it could not, or nothing.
std::optional<std::string> finishMove(const std::filesystem::path& file, const RecoveryPlan& plan);

// What was carried over from a file that was moved aside.
struct CarriedOver {
    bool outboxRead = false;             // false: the old outbox could not be read at all
    bool countersRead = false;           // every ticket counter of the old file was copied
    std::int64_t pendingOperations = 0;  // operations still to push, among those copied
    std::int64_t operations = 0;         // every outbox row copied (pending and failed)
    std::int64_t rows = 0;               // rows copied or rebuilt, lines included
    std::string problem;                 // the first thing that could not be read or copied
    bool complete() const { return outboxRead && problem.empty(); }
};

// A failure to write the new store (a full disk, an I/O error): the carry-over is undone whole
// and tried again at the next load. Failures to read the old file are not these: what cannot be
// read now never will be, and is reported instead.
class StoreWriteError : public Error {
  public:
    using Error::Error;
};

// Copies from `plan`'s old file (opened read-only, never written) into `fresh`: every outbox
// operation, the rows they name and the local rows not yet synced (an order with its lines and
// payments, a payment, a customer, a product), the per-company ticket counters, the saved carts
// and the device code. Lines or payments of a sale that could not be read are rebuilt from the
// sale's own outbox payloads, which hold them whole. When the counters could not all be read,
// the device code is left blank instead, so that the till draws a new one: an old code with a
// counter started over would hand out references again.
//
// Columns are matched by name, so a file of an older or newer schema is read as far as both
// agree. Runs in one transaction on `fresh`, which also records that the file was carried over
// (`recordedCarryOver`), so that it is never carried twice: once the new store has pushed and
// renamed what it carried, a second copy would make those sales anew. Rows already there are
// kept. Throws StoreWriteError when `fresh` cannot be written; nothing is then kept.
CarriedOver carryOverLocalWork(const std::filesystem::path& folder, const RecoveryPlan& plan,
                               Connection& fresh, std::chrono::system_clock::time_point now);

// What `fresh` recorded when it took the work of the file `movedTo`; nothing when it has not.
std::optional<CarriedOver> recordedCarryOver(Connection& fresh, const std::string& movedTo);

// Until a carry-over is done, the till must not go on with a device code whose counters may be
// lost: a blank code in the store makes it draw a new one. Kept when a code is already there.
void blankDeviceCode(Connection& fresh);

// A carry-over that could not take everything the old file held, whose file is still in
// `folder`: the user is told about it at every start, until the file is taken away.
struct Unfinished {
    RecoveryPlan plan;
    CarriedOver carried;
};
std::optional<Unfinished> unfinishedRecovery(Connection& store,
                                             const std::filesystem::path& folder);

// The sentence the user reads: what happened, where the old file is, and what became of the
// operations waiting to be sent. No `carried`: the carry-over has not happened yet.
std::string recoveryMessage(Unusable why, const std::filesystem::path& movedTo,
                            const std::optional<CarriedOver>& carried);

// Test builds only (the ORBEKA_TEST_HOOKS option): stops a recovery at a named step when the
// environment says so. See the list of steps where ORBEKA_TEST_FAULT is read.
void faultPoint(std::string_view step);

}  // namespace orbeka::sql
