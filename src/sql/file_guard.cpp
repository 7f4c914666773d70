/*
 * Restricts a connection through SQLite's own settings and an authorizer callback, then words the
 * resulting errors for the user. SQLite consults the callback as it compiles SQL, so the
 * restriction covers statements prepared after it is installed.
 */
#include "sql/file_guard.h"

#include "sql/sqlite.h"

#include <array>
#include <string_view>

namespace orbeka::sql {
namespace {

constexpr std::array<const char*, 3> kRefusedPragmas = {"writable_schema", "temp_store_directory",
                                                        "data_store_directory"};

bool isRefusedPragma(const char* name) {
    if (!name) return false;
    for (const char* refused : kRefusedPragmas)
        if (sqlite3_stricmp(name, refused) == 0) return true;
    return false;
}

int authorize(void*, int action, const char* first, const char* second, const char*, const char*) {
    switch (action) {
        case SQLITE_ATTACH:
        case SQLITE_DETACH:
            return SQLITE_DENY;
        case SQLITE_PRAGMA:
            return isRefusedPragma(first) ? SQLITE_DENY : SQLITE_OK;
        case SQLITE_FUNCTION:
            // Already off through the configuration below; refused by name as well so that a
            // later change of defaults cannot bring it back.
            return second && std::string_view(second) == "load_extension" ? SQLITE_DENY : SQLITE_OK;
        default:
            return SQLITE_OK;
    }
}

void configure(Connection& connection, int option, int value) {
    // Starts at -1, which matches neither 0 nor 1, so a call that succeeds without reporting the
    // resulting value still counts as a refusal.
    int applied = -1;
    if (sqlite3_db_config(connection.handle(), option, value, &applied) != SQLITE_OK ||
        applied != value)
        throw Error("SQLite refused a safety setting of the connection");
}

}  // namespace

void confineToOwnFile(Connection& connection) {
    sqlite3* db = connection.handle();
    configure(connection, SQLITE_DBCONFIG_DEFENSIVE, 1);
    configure(connection, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_set_authorizer(db, &authorize, nullptr);
}

// The low byte of an extended result code is its primary code: SQLITE_AUTH_USER is 279, and 279 &
// 0xff gives 23, SQLITE_AUTH.
std::string messageOf(const Error& error) {
    // A refused function is reported as a plain error, with the authorizer's words.
    const bool refused = (error.code() & 0xff) == SQLITE_AUTH ||
                         std::string_view(error.what()).starts_with("not authorized");
    if (refused)
        return std::string(
                   "Instruction refusée : la base locale ne peut pas atteindre d’autres "
                   "fichiers (") +
               error.what() + ").";
    return error.what();
}

}  // namespace orbeka::sql
