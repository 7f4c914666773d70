#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <variant>

namespace orbeka {

using Json = nlohmann::json;

// What every command and facility operation answers: a JSON value, or one sentence
// (French for the user's errors) that reaches the UI as a plain string.
class Outcome {
  public:
    static Outcome ok(Json value = nullptr) { return Outcome(std::move(value)); }
    static Outcome fail(std::string message) { return Outcome(Error{std::move(message)}); }

    bool isOk() const { return std::holds_alternative<Json>(state_); }
    const Json& value() const { return std::get<Json>(state_); }
    const std::string& error() const { return std::get<Error>(state_).message; }

  private:
    struct Error {
        std::string message;
    };
    explicit Outcome(Json value) : state_(std::move(value)) {}
    explicit Outcome(Error error) : state_(std::move(error)) {}

    std::variant<Json, Error> state_;
};

}  // namespace orbeka
