#pragma once

#include "auth/auth_services.h"

#include "core/executor.h"
#include "core/registry.h"

namespace orbeka::auth {

// Implements auth_login, auth_logout, auth_restore, auth_access_token and auth_embed_token on
// `registry`, each running on `executor`. `services` must outlive the registry.
void registerAuthCommands(Registry& registry, Executor& executor, AuthServices& services);

}  // namespace orbeka::auth
