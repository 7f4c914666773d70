#pragma once

#include <string>
#include <utility>
#include <variant>

namespace orbeka {

// A failure carried as a value: the sentence that ends the command or operation.
struct Failure {
    std::string message;
};

// A value or the sentence explaining why there is none.
template <class T>
class Result {
  public:
    Result(T value) : state_(std::move(value)) {}
    Result(Failure failure) : state_(std::move(failure)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    const T& value() const& { return std::get<T>(state_); }
    T& value() & { return std::get<T>(state_); }
    T&& value() && { return std::get<T>(std::move(state_)); }
    const std::string& error() const { return std::get<Failure>(state_).message; }

  private:
    std::variant<T, Failure> state_;
};

using Done = Result<std::monostate>;
inline Done done() { return Done(std::monostate{}); }
inline Failure fail(std::string message) { return Failure{std::move(message)}; }

}  // namespace orbeka
