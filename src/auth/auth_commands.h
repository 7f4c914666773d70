#pragma once

#include "auth_services.h"

#include "executor.h"
#include "registry.h"

namespace orbeka::auth {

// Implements auth_login, auth_logout, auth_restore, auth_access_token and auth_embed_token on
// `registry`, each running on `executor`. `services` must outlive the registry.
void registerAuthCommands(Registry& registry, Executor& executor, AuthServices& services);

}  // namespace orbeka::auth
