/*
 * Keeps credentials in a map and lets a caller script the outcome of an operation. Read, write and
 * remove take the mutex, look for a scripted result for that operation and account, and touch
 * entries_ only when there is none. put and entries bypass the scripts, so contents can be set up
 * or inspected while failures are active.
 */
#include "auth/store/memory/memory_credential_store.h"

namespace orbeka::auth {

// Call with mutex_ held: it does not lock, since the mutex is not recursive. The pointer leads
// into failures_, so callers copy the result before they unlock.
const StoreResult* MemoryCredentialStore::scripted(Op op, const std::string& account) const {
    const auto it = failures_.find({op, account});
    return it == failures_.end() ? nullptr : &it->second;
}

StoreResult MemoryCredentialStore::read(const std::string& account) {
    std::lock_guard lock(mutex_);
    if (const auto* result = scripted(Op::Read, account)) return *result;
    const auto it = entries_.find(account);
    return it == entries_.end() ? StoreResult::notFound() : StoreResult::ok(it->second);
}

StoreResult MemoryCredentialStore::write(const std::string& account, const std::string& secret) {
    std::lock_guard lock(mutex_);
    // A scripted write returns before the assignment, so the previous value of the entry survives.
    if (const auto* result = scripted(Op::Write, account)) return *result;
    entries_[account] = secret;
    return StoreResult::ok();
}

StoreResult MemoryCredentialStore::remove(const std::string& account) {
    std::lock_guard lock(mutex_);
    if (const auto* result = scripted(Op::Remove, account)) return *result;
    return entries_.erase(account) == 1 ? StoreResult::ok() : StoreResult::notFound();
}

void MemoryCredentialStore::failOn(Op op, const std::string& account, StoreResult result) {
    std::lock_guard lock(mutex_);
    failures_.insert_or_assign({op, account}, std::move(result));
}

void MemoryCredentialStore::clearFailures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
}

std::map<std::string, std::string> MemoryCredentialStore::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

void MemoryCredentialStore::put(const std::string& account, const std::string& secret) {
    std::lock_guard lock(mutex_);
    entries_[account] = secret;
}

}  // namespace orbeka::auth
