#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tulvar::platform {

// The outcome of reading one keychain item: its secret, "no such item", or the keychain's own
// failure message (locked, access denied, service unavailable...).
class KeychainRead {
 public:
  static KeychainRead found(std::string secret) { return KeychainRead(State::Found, std::move(secret)); }
  static KeychainRead missing() { return KeychainRead(State::Missing, {}); }
  static KeychainRead failed(std::string message) { return KeychainRead(State::Failed, std::move(message)); }

  [[nodiscard]] bool isFound() const { return state_ == State::Found; }
  [[nodiscard]] bool isMissing() const { return state_ == State::Missing; }
  [[nodiscard]] bool isFailed() const { return state_ == State::Failed; }
  [[nodiscard]] const std::string& secret() const { return text_; }   // when found
  [[nodiscard]] const std::string& message() const { return text_; }  // when failed

 private:
  enum class State { Found, Missing, Failed };
  KeychainRead(State state, std::string text) : state_(state), text_(std::move(text)) {}
  State state_;
  std::string text_;
};

// The operating system's keychain: generic password items addressed by service and account.
// Nothing is cached; every call goes to the keychain. Failures are the keychain's own messages.
class Keychain {
 public:
  virtual ~Keychain() = default;
  virtual KeychainRead read(const std::string& service, const std::string& account) = 0;
  // Creates the item or replaces its secret. nullopt on success, else the failure message.
  virtual std::optional<std::string> write(const std::string& service, const std::string& account, const std::string& secret) = 0;
  // Deletes the item; a missing item counts as success.
  virtual std::optional<std::string> remove(const std::string& service, const std::string& account) = 0;
};

}  // namespace tulvar::platform
