#include "auth/auth_commands.h"

#include "auth/login.h"
#include "auth/token_commands.h"
#include "core/command_table.h"

namespace orbeka::auth {

void registerAuthCommands(Registry& registry, Executor& executor, AuthServices& services) {
    registry.implement("auth_login",
                       onWorker(executor, kLoginInterrupted, [&services](const Json& args) {
                           return login(LoginParams::fromJson(args.at("params")), services);
                       }));
    registry.implement("auth_logout",
                       onWorker(executor, kLogoutInterrupted,
                                [&services](const Json&) { return logout(services); }));
    registry.implement("auth_restore",
                       onWorker(executor, kRestoreInterrupted, [&services](const Json& args) {
                           return restore(services, args.at("apiUrl").get<std::string>());
                       }));
    registry.implement("auth_access_token",
                       onWorker(executor, kTokenInterrupted,
                                [&services](const Json&) { return accessToken(services); }));
    registry.implement("auth_embed_token",
                       onWorker(executor, kTokenInterrupted, [&services](const Json& args) {
                           return embedToken(services, args.at("apiUrl").get<std::string>());
                       }));
}

}  // namespace orbeka::auth
