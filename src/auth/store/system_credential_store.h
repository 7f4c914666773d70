#pragma once

#include "auth/credential_store.h"

#include <memory>

namespace orbeka::auth {

// The credential store of the platform this build runs on.
std::unique_ptr<CredentialStore> makeSystemCredentialStore();

}  // namespace orbeka::auth
