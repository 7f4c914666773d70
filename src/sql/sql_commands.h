#pragma once

#include "core/executor.h"
#include "core/registry.h"
#include "sql/sql_facility.h"

namespace orbeka {

// Declares and implements "sql|load", "sql|execute", "sql|select", "sql|close", "sql|batch" and
// "sql|recovery".
// Every operation runs on `writes`, in the order the calls come, except "sql|select", which runs
// on `reads` so that a read never queues behind a long batch of writes. A caller that needs a read
// to see its write waits for the write's answer first. `facility` and both executors must
// outlive the registry; one executor may serve as both.
void registerSqlFacility(Registry& registry, SqlFacility& facility, Executor& writes,
                         Executor& reads);

}  // namespace orbeka
