#pragma once

#include "../keychain.h"

namespace tulvar::platform::gtk {

// The keychain over the freedesktop Secret Service (libsecret): one generic password item per
// service and account, in the default (login) collection. Calls are synchronous.
class SecretKeychain : public Keychain {
 public:
  SecretKeychain() = default;
  KeychainRead read(const std::string& service, const std::string& account) override;
  std::optional<std::string> write(const std::string& service, const std::string& account, const std::string& secret) override;
  std::optional<std::string> remove(const std::string& service, const std::string& account) override;
};

}  // namespace tulvar::platform::gtk
