#pragma once

#include "auth/credential_store.h"

#include <map>
#include <mutex>
#include <string>

namespace orbeka::auth {

// A credential store held in memory, for tests. Failures can be scripted per operation and
// account to reproduce what a real keyring does when it refuses.
class MemoryCredentialStore final : public CredentialStore {
  public:
    enum class Op { Read, Write, Remove };

    StoreResult read(const std::string& account) override;
    StoreResult write(const std::string& account, const std::string& secret) override;
    StoreResult remove(const std::string& account) override;

    // The next and every later `op` on `account` answers `result` until cleared.
    void failOn(Op op, const std::string& account, StoreResult result);
    void clearFailures();

    std::map<std::string, std::string> entries() const;
    void put(const std::string& account, const std::string& secret);

  private:
    const StoreResult* scripted(Op op, const std::string& account) const;

    mutable std::mutex mutex_;
    std::map<std::string, std::string> entries_;
    std::map<std::pair<Op, std::string>, StoreResult> failures_;
};

}  // namespace orbeka::auth
