/*
 * Takes a call by name with its arguments as raw JSON text, and either refuses it with a French
 * sentence or hands the parsed arguments to the handler registered for that name. The checks run
 * in a fixed order: name, handler, size, nesting, parsing, then shapes; the first that fails
 * answers through the reply the handler would have used. Two wrappers build handlers, one posting
 * the work to an executor and one running it in place. The argument specs serve both the checks
 * and the printable table.
 */
#include "core/registry.h"

#include <exception>
#include <memory>
#include <string_view>

namespace orbeka {
namespace {

bool isInteger(const Json& v) { return v.is_number_integer() || v.is_number_unsigned(); }

// Unsigned values are compared only with `hi`, since reading 18446744073709551615 as long long
// would give -1. So `hi` must not be negative, nor `lo` positive.
bool inRange(const Json& v, long long lo, long long hi) {
    if (v.is_number_unsigned())
        return v.get<unsigned long long>() <= static_cast<unsigned long long>(hi);
    if (!v.is_number_integer()) return false;
    const auto n = v.get<long long>();
    return n >= lo && n <= hi;
}

// What a shape is called in the bridge's refusals (French) and in the printed table (JSON).
struct TypeNames {
    const char* french;
    const char* json;
};

// A new ArgType needs a case here and in `matches`: without one it is described as any value here
// and refused there.
TypeNames namesOf(ArgType type) {
    switch (type) {
        case ArgType::String:
            return {"une chaîne", "string"};
        case ArgType::StringOrNull:
            return {"une chaîne ou null", "string-or-null"};
        case ArgType::Integer:
            return {"un entier", "integer"};
        case ArgType::Port:
            return {"un entier entre 0 et 65535", "port"};
        case ArgType::Number:
            return {"un nombre", "number"};
        case ArgType::Boolean:
            return {"un booléen", "boolean"};
        case ArgType::Bytes:
            return {"un tableau d’octets (entiers de 0 à 255)", "bytes"};
        case ArgType::StringArray:
            return {"un tableau de chaînes", "string-array"};
        case ArgType::Array:
            return {"un tableau", "array"};
        case ArgType::Object:
            return {"un objet", "object"};
        case ArgType::Any:
            return {"une valeur", "any"};
    }
    return {"une valeur", "any"};
}

std::string describe(ArgType type) { return namesOf(type).french; }

// The optional and fields entries are written only when they apply, so a plain required string
// gives {"type": "string"}. Nested specs recurse into the same form.
Json describeArgs(const std::vector<ArgSpec>& args) {
    Json described = Json::object();
    for (const ArgSpec& arg : args) {
        Json one = {{"type", namesOf(arg.type).json}};
        if (arg.optional) one["optional"] = true;
        if (!arg.fields.empty()) one["fields"] = describeArgs(arg.fields);
        described[arg.key] = std::move(one);
    }
    return described;
}

bool matches(const Json& v, ArgType type) {
    switch (type) {
        case ArgType::String:
            return v.is_string();
        case ArgType::StringOrNull:
            return v.is_string() || v.is_null();
        case ArgType::Integer:
            return isInteger(v);
        case ArgType::Port:
            return inRange(v, 0, 65535);
        case ArgType::Number:
            return v.is_number();
        case ArgType::Boolean:
            return v.is_boolean();
        case ArgType::Bytes:
            if (!v.is_array()) return false;
            for (const auto& b : v)
                if (!inRange(b, 0, 255)) return false;
            return true;
        case ArgType::StringArray:
            if (!v.is_array()) return false;
            for (const auto& s : v)
                if (!s.is_string()) return false;
            return true;
        case ArgType::Array:
            return v.is_array();
        case ArgType::Object:
            return v.is_object();
        case ArgType::Any:
            return true;
    }
    return false;
}

// Empty when the arguments fit; otherwise the refusal text.
std::string checkArgs(const std::string& name, const Json& args,
                      const std::vector<ArgSpec>& expected, const std::string& path) {
    // Keys that no spec names are not looked at and reach the handler as they came.
    for (const auto& arg : expected) {
        // Inside an object "filter", the key "limit" is reported as "filter.limit".
        const std::string key = path.empty() ? arg.key : path + "." + arg.key;
        const auto it = args.find(arg.key);
        // Null counts as absent unless the shape takes null, so a null optional key is skipped and
        // a null required one is reported as missing rather than invalid.
        if (it == args.end() ||
            (it->is_null() && arg.type != ArgType::StringOrNull && arg.type != ArgType::Any)) {
            if (arg.optional) continue;
            return "Argument manquant pour « " + name + " » : " + key + ".";
        }
        if (!matches(*it, arg.type))
            return "Argument invalide pour « " + name + " » : " + key + " doit être " +
                   describe(arg.type) + ".";
        if (arg.type == ArgType::Object && !arg.fields.empty()) {
            auto nested = checkArgs(name, *it, arg.fields, key);
            if (!nested.empty()) return nested;
        }
    }
    return {};
}

bool isFacilityOperation(const std::string& name) { return name.find('|') != std::string::npos; }

// Whether arrays and objects nest deeper than `limit` anywhere in a JSON text; brackets inside
// strings do not count. Reading the text once with a counter keeps the host's stack out of
// reach of the page: a parsed value that deep would be copied, compared and destroyed by
// recursion.
bool nestsDeeperThan(std::string_view json, int limit) {
    // With a limit of 2, "[[1]]" peaks at 2 and passes, while "[[[1]]]" returns true at its third
    // bracket.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : json) {
        if (inString) {
            // The character after a backslash is skipped whatever it is, so an escaped quote does
            // not end the string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            // Unbalanced text can take the count below zero; the parser refuses such text
            // afterwards.
            --depth;
        }
    }
    return false;
}

}  // namespace

std::string refusedByPolicy(const std::string& name) {
    return "Appel refusé par la politique de sécurité : « " + name + " ».";
}
std::string unknownName(const std::string& name) { return "Commande inconnue : « " + name + " »."; }
std::string notSupported(const std::string& name) {
    return "Opération non prise en charge : « " + name + " ».";
}
std::string refusedCaller() {
    return "Appel refusé : seule l’interface de l’application peut utiliser le pont.";
}

// `executor` is held by reference and must outlive the handler. The handler may run many times, so
// the prefix and the work are copied into each task, while the arguments and the reply are moved.
Handler onWorker(Executor& executor, std::string interruptedPrefix,
                 std::function<Outcome(const Json& args)> work) {
    return [&executor, prefix = std::move(interruptedPrefix), work = std::move(work)](Json args,
                                                                                      Reply reply) {
        executor.post([prefix, work, args = std::move(args), reply = std::move(reply)] {
            try {
                reply(work(args));
            } catch (const std::exception& e) {
                reply(Outcome::fail(prefix + e.what()));
            } catch (...) {
                // A thrown value outside std::exception carries no text to append, hence the fixed
                // words.
                reply(Outcome::fail(prefix + "erreur inconnue"));
            }
        });
    };
}

// The caller of dispatch waits here until the work is done, and an exception's text is sent
// without a prefix.
Handler immediate(std::function<Outcome(const Json& args)> work) {
    return [work = std::move(work)](Json args, Reply reply) {
        try {
            reply(work(args));
        } catch (const std::exception& e) {
            reply(Outcome::fail(e.what()));
        }
    };
}

Registry::Registry(std::set<std::string> allowed) : allowed_(std::move(allowed)) {}

// Adding a name twice replaces the first entry. The allow-list is not consulted here, and
// `entries_` has no lock, so registration must end before other threads dispatch.
void Registry::add(const std::string& name, std::vector<ArgSpec> args, Handler handler) {
    entries_[name] = Entry{std::move(args), std::move(handler)};
}

Json Registry::describe() const {
    Json table = Json::object();
    for (const auto& [name, entry] : entries_) {
        if (isAllowed(name) && entry.handler) table[name] = describeArgs(entry.args);
    }
    return table;
}

bool Registry::isImplemented(const std::string& name) const {
    const auto it = entries_.find(name);
    return it != entries_.end() && it->second.handler;
}

void Registry::dispatch(const std::string& name, const std::string& argsJson, Reply reply) const {
    // A facility operation off the allow-list is refused by policy, while one on the list without
    // a handler is reported as not supported. A command reads as unknown in both cases.
    if (!isAllowed(name)) {
        reply(Outcome::fail(isFacilityOperation(name) ? refusedByPolicy(name) : unknownName(name)));
        return;
    }
    const auto it = entries_.find(name);
    if (it == entries_.end() || !it->second.handler) {
        reply(Outcome::fail(isFacilityOperation(name) ? notSupported(name) : unknownName(name)));
        return;
    }
    if (argsJson.size() > kMaxArgsBytes) {
        reply(Outcome::fail("Arguments trop volumineux pour « " + name + " » : " +
                            std::to_string(kMaxArgsBytes / (1024 * 1024)) + " Mio au plus."));
        return;
    }
    if (nestsDeeperThan(argsJson, kMaxArgsDepth)) {
        reply(Outcome::fail("Arguments trop imbriqués pour « " + name +
                            " » : " + std::to_string(kMaxArgsDepth) + " niveaux au plus."));
        return;
    }
    // Empty text stands for no arguments, so a required one is then reported by name. The last
    // `false` makes bad JSON come back discarded instead of throwing.
    Json args = Json::parse(argsJson.empty() ? std::string("{}") : argsJson, nullptr, false);
    if (args.is_discarded() || !args.is_object()) {
        reply(Outcome::fail("Arguments illisibles pour « " + name +
                            " » : un objet JSON est attendu."));
        return;
    }
    if (auto refusal = checkArgs(name, args, it->second.args, ""); !refusal.empty()) {
        reply(Outcome::fail(std::move(refusal)));
        return;
    }
    // Required keys exist here with their declared shape; an optional one may still be missing or
    // null.
    it->second.handler(std::move(args), std::move(reply));
}

}  // namespace orbeka
