#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orbeka::sql {

class Connection;

// Why a store file could not be used as it is.
enum class Unusable {
    Damaged,  // SQLite cannot read it (not a database, or its structure is broken)
    Newer,    // a newer build has applied migrations this one does not know
};

// Moves `file` aside, with its -wal and -shm companions, to
// "<stem>-<damaged|newer>-<YYYYMMDD-HHMMSS>[-n]<ext>" in the same folder (local time of `now`),
// and makes the renames durable. The companions go first: a -wal left behind would be replayed
// into the fresh file created under the old name. Gives the new path, or the reason it could
// not be done (then the main file has not moved).
struct MoveResult {
    std::optional<std::filesystem::path> movedTo;
    std::string error;
};
MoveResult moveAside(const std::filesystem::path& file, Unusable why,
                     std::chrono::system_clock::time_point now);

// What was carried over from a file that was moved aside.
struct CarriedOver {
    bool outboxRead = false;             // false: the old outbox could not be read at all
    std::int64_t pendingOperations = 0;  // operations still to push, among those copied
    std::int64_t operations = 0;         // every outbox row copied (pending and failed)
    std::int64_t rows = 0;               // the rows those operations name, lines included
    std::string problem;                 // the first thing that could not be read or copied
};

// Copies from `oldFile` (opened read-only, never written) into `fresh`: every outbox operation,
// the local rows they name (an order with its lines, a payment, a customer, a product), the
// per-company ticket counters (so that no ticket number is handed out twice) and the saved carts.
// Columns are matched by name, so a file of an older or newer schema is read as far as both
// agree. Runs in one transaction on `fresh`; rows already there are kept.
CarriedOver carryOverLocalWork(const std::filesystem::path& oldFile, Connection& fresh);

// The sentence the user reads: what happened, where the old file is, and what became of the
// operations waiting to be sent.
std::string recoveryMessage(Unusable why, const std::filesystem::path& movedTo,
                            const CarriedOver& carried);

}  // namespace orbeka::sql
