#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <variant>

namespace tulvar::bridge {

// Objects keep their keys in the order they were written, so records and answers reach the page
// with the key order they were built or stored with.
using Json = nlohmann::ordered_json;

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
