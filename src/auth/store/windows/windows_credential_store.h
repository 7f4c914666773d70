#pragma once

#include "auth/credential_store.h"

#include <string>

namespace orbeka::auth {

// Generic credentials of the Windows Credential Manager. The target name is
// "<account>.<service>", the credential's user name is the account, the secret is the text in
// UTF-16 little-endian, and the persistence is "enterprise" so that the session follows the
// user's roaming profile.
class WindowsCredentialStore final : public CredentialStore {
  public:
    explicit WindowsCredentialStore(std::string service = kCredentialService);

    StoreResult read(const std::string& account) override;
    StoreResult write(const std::string& account, const std::string& secret) override;
    StoreResult remove(const std::string& account) override;

  private:
    std::string service_;
};

}  // namespace orbeka::auth
