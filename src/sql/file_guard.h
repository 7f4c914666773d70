#pragma once

#include <string>

namespace orbeka::sql {

class Connection;
class Error;

// The UI may run any SQL on the local store, but nothing it sends may reach another file:
// no ATTACH or DETACH (VACUUM INTO is an ATTACH of its target inside SQLite, and a plain
// VACUUM attaches a temporary copy, so both are refused too), no extension loading, no
// hand-written schema (defensive mode, writable_schema refused) and no pragma that moves
// SQLite's files elsewhere. Set once, right after the connection opens.
void confineToOwnFile(Connection& connection);

// The message for a failed statement: SQLite's own, behind a French prefix when the guard
// refused it.
std::string messageOf(const Error& error);

}  // namespace orbeka::sql
