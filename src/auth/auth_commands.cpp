/*
 * Binds the authentication commands to the registry. Each handler goes through onWorker, which
 * gets the executor and the command's interruption constant, and then calls the matching login or
 * token function with the shared services. The handlers capture those services by reference, so
 * they hold no session state of their own.
 */
#include "auth/auth_commands.h"

#include "auth/login.h"
#include "auth/token_commands.h"
#include "core/command_table.h"

namespace orbeka::auth {

void registerAuthCommands(Registry& registry, Executor& executor, AuthServices& services) {
    using enum ArgType;
    const ArgSpec apiUrl{"apiUrl", String};
    // The fields sit one level down, under a single "params" object, which the handler passes
    // whole to LoginParams::fromJson; the other commands take apiUrl at the top level.
    registry.add("auth_login",
                 {{"params",
                   Object,
                   false,
                   {{"appUrl", String},
                    {"apiUrl", String},
                    {"clientId", String},
                    {"redirectUri", String},
                    {"scope", String}}}},
                 onWorker(executor, kLoginInterrupted, [&services](const Json& args) {
                     return login(LoginParams::fromJson(args.at("params")), services);
                 }));
    registry.add("auth_logout", {},
                 onWorker(executor, kLogoutInterrupted,
                          [&services](const Json&) { return logout(services); }));
    registry.add("auth_restore", {apiUrl},
                 onWorker(executor, kRestoreInterrupted, [&services](const Json& args) {
                     return restore(services, args.at("apiUrl").get<std::string>());
                 }));
    registry.add("auth_access_token", {},
                 onWorker(executor, kTokenInterrupted,
                          [&services](const Json&) { return accessToken(services); }));
    // Shares its interruption constant with auth_access_token, so a change to that constant
    // affects both commands.
    registry.add("auth_embed_token", {apiUrl},
                 onWorker(executor, kTokenInterrupted, [&services](const Json& args) {
                     return embedToken(services, args.at("apiUrl").get<std::string>());
                 }));
}

}  // namespace orbeka::auth
