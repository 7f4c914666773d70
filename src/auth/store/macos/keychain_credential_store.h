#pragma once

#include "auth/credential_store.h"

#include <string>

namespace orbeka::auth {

// Generic passwords of the user's login keychain, keyed by service and account.
class KeychainCredentialStore final : public CredentialStore {
  public:
    explicit KeychainCredentialStore(std::string service = kCredentialService);

    StoreResult read(const std::string& account) override;
    StoreResult write(const std::string& account, const std::string& secret) override;
    StoreResult remove(const std::string& account) override;

  private:
    std::string service_;
};

}  // namespace orbeka::auth
