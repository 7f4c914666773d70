/*
 * Checks how the registry decides whether a call may reach its handler, and what the page is told
 * when it may not. Names are checked against the allow-list and the registered handlers, and
 * arguments against size, nesting and declared shape. Most tests share a fixture whose handlers
 * echo their arguments and count their runs, so a refusal can be shown to come before any handler.
 * The others cover the allow-list itself, the description of the commands, and an exception thrown
 * by a worker.
 */
#include "core/registry.h"
#include "core/command_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using namespace orbeka;

namespace {

// Runs a dispatch whose handlers answer inline and returns what came back.
Outcome call(const Registry& registry, const std::string& name, const std::string& args) {
    std::optional<Outcome> result;
    registry.dispatch(name, args, [&](Outcome o) { result = std::move(o); });
    // Throwing makes a handler that stays silent fail the test, instead of an empty optional being
    // read.
    if (!result) throw std::logic_error("no answer");
    return *result;
}

// The handlers capture this fixture's address to count their runs, so it must stay where it was
// built: a copy's registry would still count in the original.
struct Fixture {
    Registry registry{allowedCalls()};
    int handlerRuns = 0;
    InlineExecutor inline_;

    // Shapes of the kinds the modules declare, each with a handler that only counts its runs.
    Fixture() {
        using enum ArgType;
        auto echo = [this](const Json& args, Reply reply) {
            ++handlerRuns;
            reply(Outcome::ok(args));
        };
        registry.add("auth_restore", {{"apiUrl", String}}, echo);
        // The third value of an argument says whether it is optional, the fourth lists an object's
        // own fields. It is spelled out as false here only to reach the fields.
        registry.add("auth_login",
                     {{"params",
                       Object,
                       false,
                       {{"appUrl", String},
                        {"apiUrl", String},
                        {"clientId", String},
                        {"redirectUri", String},
                        {"scope", String}}}},
                     echo);
        registry.add("escpos_print_tcp", {{"host", String}, {"port", Port}, {"data", Bytes}}, echo);
        registry.add("escpos_print_cups", {{"printer", StringOrNull, true}, {"data", Bytes}}, echo);
        registry.add("missing_cached_media", {{"paths", StringArray}}, echo);
        registry.add("window|set_size", {}, echo);  // implemented, yet outside the allow-list
    }
};

}  // namespace

TEST(Registry, RefusesBeforeAnyHandlerRuns) {
    Fixture f;
    struct Case {
        const char* name;
        const char* args;
        const char* error;
    };
    // Several cases sit just outside a limit: port 65536 and byte 256 are one too high, and 9100.5
    // is in range but not an integer. A missing nested field is named by its path, params.scope.
    // Names without a handler get one of two messages, depending on whether they are plain
    // commands or of the menu|new kind.
    const Case cases[] = {
        {"auth_restore", "{}", "Argument manquant pour « auth_restore » : apiUrl."},
        {"auth_restore", R"({"apiUrl":3})",
         "Argument invalide pour « auth_restore » : apiUrl doit être une chaîne."},
        {"auth_restore", "[1,2]",
         "Arguments illisibles pour « auth_restore » : un objet JSON est attendu."},
        {"auth_restore",
         "{\"apiUrl\":", "Arguments illisibles pour « auth_restore » : un objet JSON est attendu."},
        {"auth_login", R"({"params":{"appUrl":"a","apiUrl":"b","clientId":"c","redirectUri":"d"}})",
         "Argument manquant pour « auth_login » : params.scope."},
        {"escpos_print_tcp", R"({"host":"h","port":65536,"data":[]})",
         "Argument invalide pour « escpos_print_tcp » : port doit être un entier entre 0 et "
         "65535."},
        {"escpos_print_tcp", R"({"host":"h","port":9100,"data":[1,256]})",
         "Argument invalide pour « escpos_print_tcp » : data doit être un tableau d’octets "
         "(entiers de 0 à 255)."},
        {"escpos_print_tcp", R"({"host":"h","port":9100.5,"data":[]})",
         "Argument invalide pour « escpos_print_tcp » : port doit être un entier entre 0 et "
         "65535."},
        {"missing_cached_media", R"({"paths":["a",1]})",
         "Argument invalide pour « missing_cached_media » : paths doit être un tableau de "
         "chaînes."},
        {"window|set_size", "{}",
         "Appel refusé par la politique de sécurité : « window|set_size »."},
        {"nope", "{}", "Commande inconnue : « nope »."},
        // Allowed, but its module is not built into this host.
        {"bluetooth_print", R"({"deviceId":"x","data":[]})",
         "Commande inconnue : « bluetooth_print »."},
        {"menu|new", "{}", "Opération non prise en charge : « menu|new »."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args);
        const auto outcome = call(f.registry, c.name, c.args);
        ASSERT_FALSE(outcome.isOk());
        EXPECT_EQ(outcome.error(), c.error);
    }
    // The fixture is shared by all the cases, so a single handler run in any of them would show
    // here.
    EXPECT_EQ(f.handlerRuns, 0);
}

TEST(Registry, PassesWellFormedArgumentsThrough) {
    Fixture f;
    const auto outcome =
        call(f.registry, "escpos_print_cups", R"({"printer":null,"data":[0,255]})");
    ASSERT_TRUE(outcome.isOk());
    EXPECT_EQ(outcome.value()["data"], Json::array({0, 255}));
    EXPECT_TRUE(call(f.registry, "escpos_print_cups", R"({"data":[]})").isOk());
    EXPECT_EQ(f.handlerRuns, 2);
}

TEST(Registry, WorkerFailureBecomesTheCommandFamilyMessage) {
    Registry registry{allowedCalls()};
    InlineExecutor executor;
    registry.add("auth_logout", {},
                 onWorker(executor, kLogoutInterrupted, [](const Json&) -> Outcome {
                     throw std::runtime_error("le trousseau a disparu");
                 }));
    const auto outcome = call(registry, "auth_logout", "{}");
    ASSERT_FALSE(outcome.isOk());
    EXPECT_EQ(outcome.error(), "Tâche de déconnexion interrompue: le trousseau a disparu");
}

TEST(Registry, DescribesTheAllowedNamesItAnswersWithTheirShapes) {
    Fixture f;
    const Json table = f.registry.describe();
    EXPECT_FALSE(table.contains("window|set_size"));  // answered, but not allowed
    EXPECT_FALSE(table.contains("bluetooth_print"));  // allowed, but not answered
    // The optional key appears only on arguments that may be left out, which is why data has a
    // type and nothing else.
    EXPECT_EQ(table["escpos_print_cups"], Json::parse(R"({"printer": {"type": "string-or-null",
        "optional": true}, "data": {"type": "bytes"}})"));
    EXPECT_EQ(table["auth_login"]["params"]["type"], "object");
    const Json scope = {{"type", "string"}};
    EXPECT_EQ(table["auth_login"]["params"]["fields"]["scope"], scope);
}

TEST(CommandTable, AllowsExactlyTheWindowCallsTheUiNeeds) {
    const auto allowed = allowedCalls();
    // The two lists are samples that draw the line between close relatives: window|set_title is
    // allowed and window|set_size is not, process|restart is and process|spawn is not.
    for (const char* name : {"window|set_title", "window|is_fullscreen", "window|set_fullscreen",
                             "sql|batch", "updater|download_and_install", "process|restart"})
        EXPECT_TRUE(allowed.contains(name)) << name;
    for (const char* name : {"window|set_size", "window|close", "shell|open", "fs|read_file",
                             "process|spawn", "http|fetch"})
        EXPECT_FALSE(allowed.contains(name)) << name;
}

TEST(Registry, RefusesArgumentsNestedTooDeepOrTooLargeBeforeParsingThem) {
    Fixture f;
    // `levels` more levels under an unknown key, below the arguments object itself.
    const auto nested = [](std::size_t levels, const std::string& open, const std::string& close) {
        // The extra key is not part of the declared shape, yet it does not get the call refused:
        // the case at the limit reaches the handler with it.
        std::string text = R"({"apiUrl":"x","extra":)";
        for (std::size_t i = 0; i < levels; ++i) text += open;
        // A value in the innermost level keeps the text valid JSON for objects as well as arrays,
        // so only its depth can be the reason for a refusal.
        text += "1";
        for (std::size_t i = 0; i < levels; ++i) text += close;
        return text + "}";
    };
    const std::string tooDeep =
        "Arguments trop imbriqués pour « auth_restore » : 64 niveaux au plus.";
    struct Case {
        std::string label, args, error;  // no error: the handler runs
    };
    // The arguments object is itself a level: 63 nested arrays make 64 and pass, 64 make 65 and
    // are refused. Brackets inside a string do not count, and the escaped quote before them must
    // not be taken for the string's end. The oversized text has kMaxArgsBytes letters plus 13
    // bytes of JSON around them, which puts it over the limit.
    const Case cases[] = {
        // An unknown key that the shape check never looks at used to overflow the stack: the
        // parsed value was copied by recursion on its way to the handler.
        {"a million nested arrays", nested(1000000, "[", "]"), tooDeep},
        {"arrays at the limit", nested(63, "[", "]"), ""},
        {"arrays one past the limit", nested(64, "[", "]"), tooDeep},
        {"objects one past the limit", nested(64, R"({"a":)", "}"), tooDeep},
        {"brackets inside a string", R"({"apiUrl":"\"[)" + std::string(1000, '[') + R"("})", ""},
        {"too large", R"({"apiUrl":")" + std::string(kMaxArgsBytes, 'x') + R"("})",
         "Arguments trop volumineux pour « auth_restore » : 16 Mio au plus."},
    };
    for (const auto& c : cases) {
        // The label stands in for the arguments, which run to two million brackets in the first
        // case and would swamp a failure message.
        SCOPED_TRACE(c.label);
        // The count carries over from one case to the next, so each is measured against its own
        // starting point.
        const int before = f.handlerRuns;
        const auto outcome = call(f.registry, "auth_restore", c.args);
        if (c.error.empty()) {
            EXPECT_TRUE(outcome.isOk());
            EXPECT_EQ(f.handlerRuns, before + 1);
        } else {
            ASSERT_FALSE(outcome.isOk());
            EXPECT_EQ(outcome.error(), c.error);
            EXPECT_EQ(f.handlerRuns, before);
        }
    }
}
