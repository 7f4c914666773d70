#pragma once

#include "auth/credential_store.h"

#include <string>

namespace orbeka::auth {

// Secrets kept by the desktop's Secret Service (GNOME Keyring, KWallet...) through libsecret,
// in the default collection, one item per account with the attributes `service` and `account`.
class SecretServiceCredentialStore final : public CredentialStore {
  public:
    explicit SecretServiceCredentialStore(std::string service = kCredentialService);

    StoreResult read(const std::string& account) override;
    StoreResult write(const std::string& account, const std::string& secret) override;
    StoreResult remove(const std::string& account) override;

  private:
    std::string service_;
};

}  // namespace orbeka::auth
