#pragma once

#include "executor.h"
#include "registry.h"
#include "sql_facility.h"

namespace orbeka {

// Declares and implements "sql|load", "sql|execute", "sql|select", "sql|close", "sql|batch" and
// "sql|recovery".
// Every operation runs on `executor`; `facility` and `executor` must outlive the registry.
void registerSqlFacility(Registry& registry, SqlFacility& facility, Executor& executor);

}  // namespace orbeka
