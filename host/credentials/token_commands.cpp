/*
 * Registers three keychain commands that read, write and remove a secret stored under one fixed
 * service name, with the caller's kind as the item key. Each handler decodes its arguments before
 * anything else, so a missing key is reported even when no keychain exists; a null keychain then
 * fails with one fixed message.
 */
#include "token_commands.h"

namespace tulvar::host {
namespace {

constexpr const char* kTokenService = "com.tulvar.desktop.token";
constexpr const char* kNoKeychain = "No keychain is available on this system.";

}  // namespace

void registerCredentialCommands(bridge::Registry& registry, HostServices& services) {
  // Forwards the services' keychain pointer, which may be null.
  registerCredentialCommands(registry, services.keychain);
}

void registerCredentialCommands(bridge::Registry& registry, platform::Keychain* keychain) {
  registry.add("token_get", [keychain](const bridge::Args& args) {
    const std::string kind = args.text("kind");
    if (keychain == nullptr) return bridge::Outcome::fail(kNoKeychain);
    const platform::KeychainRead read = keychain->read(kTokenService, kind);
    if (read.isFailed()) return bridge::Outcome::fail(read.message());
    // A missing item is not an error: the page gets null, while a failed read passes the
    // keychain's own message.
    if (read.isMissing()) return bridge::Outcome::ok(nullptr);
    return bridge::Outcome::ok(read.secret());
  });

  registry.add("token_set", [keychain](const bridge::Args& args) {
    const std::string kind = args.text("kind");
    const std::string value = args.text("value");
    if (keychain == nullptr) return bridge::Outcome::fail(kNoKeychain);
    // write and remove return failure text only when they fail; an empty result means success and
    // resolves with null.
    if (auto failure = keychain->write(kTokenService, kind, value)) return bridge::Outcome::fail(*failure);
    return bridge::Outcome::ok(nullptr);
  });

  registry.add("token_clear", [keychain](const bridge::Args& args) {
    const std::string kind = args.text("kind");
    if (keychain == nullptr) return bridge::Outcome::fail(kNoKeychain);
    if (auto failure = keychain->remove(kTokenService, kind)) return bridge::Outcome::fail(*failure);
    return bridge::Outcome::ok(nullptr);
  });
}

}  // namespace tulvar::host
