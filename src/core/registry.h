#pragma once

#include "core/executor.h"
#include "core/outcome.h"

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace orbeka {

// JSON shapes the bridge checks before any command code runs.
enum class ArgType {
    String,
    StringOrNull,
    Integer,
    Port,  // integer 0..65535
    Number,
    Boolean,
    Bytes,  // array of integers 0..255
    StringArray,
    Array,
    Object,
    Any,
};

struct ArgSpec {
    std::string key;
    ArgType type;
    bool optional = false;
    std::vector<ArgSpec> fields = {};  // for Object: keys that must be there too
};

// Arguments beyond these limits are refused before they are parsed: a page must not be able to
// exhaust the host's memory or stack with one call. The largest real calls (a page of sync
// statements, a receipt's bytes) stay far below them.
inline constexpr std::size_t kMaxArgsBytes = 16 * 1024 * 1024;
inline constexpr int kMaxArgsDepth = 64;

// Called exactly once, from any thread.
using Reply = std::function<void(Outcome)>;
// The arguments are the handler's own: it may move them on (to a worker) rather than copy them.
using Handler = std::function<void(Json args, Reply reply)>;

// Runs `work` on `executor`; an exception escaping it becomes `interruptedPrefix` + its text,
// the way a worker task that dies is reported to the UI.
Handler onWorker(Executor& executor, std::string interruptedPrefix,
                 std::function<Outcome(const Json& args)> work);
// For quick, non-blocking operations answered on the caller's thread.
Handler immediate(std::function<Outcome(const Json& args)> work);

// The table of everything the UI may call by name: the application's commands
// ("auth_login") and host facility operations ("sql|select"). A name is answered only when it is
// on the allow-list and its module has added it. A handler comes with its argument shapes, in
// the module that implements it: there is no way to add one without the other.
class Registry {
  public:
    explicit Registry(std::set<std::string> allowed);

    void add(const std::string& name, std::vector<ArgSpec> args, Handler handler);

    bool isAllowed(const std::string& name) const { return allowed_.contains(name); }
    bool isImplemented(const std::string& name) const;

    // Every name on the allow-list that is answered, with its argument shapes:
    // {"name": {"key": {"type": "string", "optional": true, "fields": {...}}}}. The UI's typed
    // calls are checked against it.
    Json describe() const;

    // Refusals (policy, unknown name, argument shapes) are answered here, before any handler runs.
    void dispatch(const std::string& name, const std::string& argsJson, Reply reply) const;

  private:
    struct Entry {
        std::vector<ArgSpec> args;
        Handler handler;
    };
    std::set<std::string> allowed_;
    std::map<std::string, Entry> entries_;
};

// The bridge's own refusal texts.
std::string refusedByPolicy(const std::string& name);
std::string unknownName(const std::string& name);
std::string notSupported(const std::string& name);
std::string refusedCaller();

}  // namespace orbeka
