#pragma once

#include "../app/services.h"
#include "../bridge/registry.h"

namespace tulvar::host {

// token_get, token_set, token_clear: small secrets in the system keychain, one item per kind.
void registerCredentialCommands(bridge::Registry& registry, HostServices& services);
void registerCredentialCommands(bridge::Registry& registry, platform::Keychain* keychain);

}  // namespace tulvar::host
