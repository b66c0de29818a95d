#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <variant>

namespace tulvar::bridge {

using Json = nlohmann::json;

// What a command answers: a JSON value (null when it has no result) or the plain message text
// that the page's promise is rejected with.
class Outcome {
 public:
  static Outcome ok(Json value = nullptr) { return Outcome(std::move(value)); }
  static Outcome fail(std::string message) { return Outcome(Error{std::move(message)}); }

  [[nodiscard]] bool isOk() const { return std::holds_alternative<Json>(state_); }
  [[nodiscard]] const Json& value() const { return std::get<Json>(state_); }
  [[nodiscard]] const std::string& error() const { return std::get<Error>(state_).message; }

 private:
  struct Error {
    std::string message;
  };
  explicit Outcome(Json value) : state_(std::move(value)) {}
  explicit Outcome(Error error) : state_(std::move(error)) {}
  std::variant<Json, Error> state_;
};

}  // namespace tulvar::bridge
