#pragma once

#include "core/registry.h"

#include <set>
#include <string>

namespace orbeka {

// Everything the packaged UI may call: the commands and the allowed facility operations.
std::set<std::string> allowedCalls();

// Interrupted-task prefixes of the command families.
inline constexpr const char* kLoginInterrupted = "Tâche de connexion interrompue: ";
inline constexpr const char* kLogoutInterrupted = "Tâche de déconnexion interrompue: ";
inline constexpr const char* kRestoreInterrupted = "Tâche de restauration interrompue: ";
inline constexpr const char* kTokenInterrupted = "Tâche interrompue: ";

}  // namespace orbeka
