#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace orbeka {

using Json = nlohmann::json;

// What every command and facility operation answers: a JSON value, or one sentence
// (French for the user's errors) that reaches the UI as a plain string.
//
// A large answer (the rows of a read) may be given already written as JSON text: the bridge
// sends that text as it is, where a value would be built as a tree and then dumped.
class Outcome {
  public:
    static Outcome ok(Json value = nullptr) { return Outcome(std::move(value)); }
    static Outcome fail(std::string message) { return Outcome(Error{std::move(message)}); }
    // `json` must be one valid JSON value in valid UTF-8.
    static Outcome okText(std::string json) { return Outcome(Text{std::move(json), nullptr}); }

    bool isOk() const { return !std::holds_alternative<Error>(state_); }
    // A text answer is parsed on the first call: for the host's own readers and tests, not for
    // the road to the page.
    const Json& value() const {
        if (const auto* text = std::get_if<Text>(&state_)) {
            if (!text->parsed) text->parsed = std::make_shared<Json>(Json::parse(text->json));
            return *text->parsed;
        }
        return std::get<Json>(state_);
    }
    const std::string& error() const { return std::get<Error>(state_).message; }

    // What the page receives: the value (or the error sentence) as JSON text. Strings are UTF-8
    // from the host's side; invalid bytes become U+FFFD rather than throw.
    std::string json() && {
        if (auto* text = std::get_if<Text>(&state_)) return std::move(text->json);
        const auto dump = [](const Json& value) {
            return value.dump(-1, ' ', false, Json::error_handler_t::replace);
        };
        return isOk() ? dump(std::get<Json>(state_)) : dump(Json(error()));
    }

  private:
    struct Error {
        std::string message;
    };
    struct Text {
        std::string json;
        mutable std::shared_ptr<Json> parsed;
    };
    explicit Outcome(Json value) : state_(std::move(value)) {}
    explicit Outcome(Error error) : state_(std::move(error)) {}
    explicit Outcome(Text text) : state_(std::move(text)) {}

    std::variant<Json, Error, Text> state_;
};

}  // namespace orbeka
