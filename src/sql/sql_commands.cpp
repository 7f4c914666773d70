/*
 * Binds six command names to the SQL facility. Each handler takes its arguments out of the JSON
 * object, makes one facility call on an executor and returns that call's outcome as the answer.
 */
#include "sql/sql_commands.h"

namespace orbeka {
namespace {

std::string text(const Json& args, const char* key) { return args.at(key).get<std::string>(); }

// Absent and null values both mean an empty list. The result is a reference, either into `args` or
// to the static array, so it must not be kept beyond the life of `args`.
const Json& valuesOf(const Json& args) {
    static const Json kNone = Json::array();
    const auto it = args.find("values");
    return it == args.end() || it->is_null() ? kNone : *it;
}

}  // namespace

void registerSqlFacility(Registry& registry, SqlFacility& facility, Executor& executor,
                         Executor& reads) {
    const ArgSpec db{"db", ArgType::String};
    const ArgSpec query{"query", ArgType::String};
    const ArgSpec values{"values", ArgType::Array, true};

    registry.add("sql|load", {db}, onWorker(executor, "", [&facility](const Json& args) {
                     return facility.load(text(args, "db"));
                 }));
    registry.add("sql|execute", {db, query, values},
                 onWorker(executor, "", [&facility](const Json& args) {
                     return facility.execute(text(args, "db"), text(args, "query"), valuesOf(args));
                 }));
    // A query that turns out to write still runs from here, on the facility's writer. With two
    // separate executors it has no fixed order relative to queued writes.
    registry.add("sql|select", {db, query, values},
                 onWorker(reads, "", [&facility](const Json& args) {
                     return facility.select(text(args, "db"), text(args, "query"), valuesOf(args));
                 }));
    registry.add("sql|close", {{"db", ArgType::StringOrNull, true}},
                 onWorker(executor, "", [&facility](const Json& args) {
                     const auto it = args.find("db");
                     // No name closes every open database; a name closes that one and fails if it
                     // is not loaded.
                     if (it == args.end() || it->is_null()) return facility.close(std::nullopt);
                     return facility.close(it->get<std::string>());
                 }));
    // What the load did to a store that could not be used, so the UI can tell the user.
    registry.add("sql|recovery", {db}, onWorker(executor, "", [&facility](const Json& args) {
                     return facility.recovery(text(args, "db"));
                 }));
    registry.add("sql|batch", {db, {"statements", ArgType::Array}},
                 onWorker(executor, "", [&facility](const Json& args) {
                     // The array is passed on as it came: the facility checks the shape of every
                     // entry before it runs the first.
                     return facility.batch(text(args, "db"), args.at("statements"));
                 }));
}

}  // namespace orbeka
