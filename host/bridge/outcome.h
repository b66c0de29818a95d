#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tulvar::bridge {

// Objects keep their keys in the order they were written, so records and answers reach the page
// with the key order they were built or stored with.
using Json = nlohmann::ordered_json;

// What a command answers: a JSON value (null when it has no result) or the plain message text
// that the page's promise is rejected with. A value may also be given as finished JSON text
// (a page of stored records), which travels to the page as it is.
class Outcome {
 public:
  static Outcome ok(Json value = nullptr) { return Outcome(std::move(value)); }
  // `json` must be one complete, valid JSON value.
  static Outcome okText(std::string json) { return Outcome(Text{std::move(json), std::nullopt}); }
  static Outcome fail(std::string message) { return Outcome(Error{std::move(message)}); }

  [[nodiscard]] bool isOk() const { return !std::holds_alternative<Error>(state_); }
  // The value; an answer given as text is parsed on first use (tests, in-process callers).
  [[nodiscard]] const Json& value() const {
    if (const auto* text = std::get_if<Text>(&state_)) {
      if (!text->parsed) text->parsed = Json::parse(text->json);
      return *text->parsed;
    }
    return std::get<Json>(state_);
  }
  // The value as the JSON text the page receives.
  [[nodiscard]] std::string text() const {
    if (const auto* text = std::get_if<Text>(&state_)) return text->json;
    return std::get<Json>(state_).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  [[nodiscard]] const std::string& error() const { return std::get<Error>(state_).message; }

 private:
  struct Text {
    std::string json;
    mutable std::optional<Json> parsed;
  };
  struct Error {
    std::string message;
  };
  explicit Outcome(Json value) : state_(std::move(value)) {}
  explicit Outcome(Text text) : state_(std::move(text)) {}
  explicit Outcome(Error error) : state_(std::move(error)) {}
  std::variant<Json, Text, Error> state_;
};

}  // namespace tulvar::bridge
