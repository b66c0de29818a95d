#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tulvar::store {

// A failure as the page sees it: one plain message text.
struct Error {
  std::string message;
};

struct Unit {};

// A value or the message of the failure that prevented it.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const { return std::holds_alternative<T>(state_); }
  [[nodiscard]] const T& value() const& { return std::get<T>(state_); }
  [[nodiscard]] T& value() & { return std::get<T>(state_); }
  [[nodiscard]] T&& value() && { return std::get<T>(std::move(state_)); }
  [[nodiscard]] const std::string& error() const { return std::get<Error>(state_).message; }
  [[nodiscard]] Error takeError() && { return std::get<Error>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

using Status = Result<Unit>;

inline Status success() { return Unit{}; }

}  // namespace tulvar::store
