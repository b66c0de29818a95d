#pragma once

#include "../bridge/registry.h"
#include "services.h"

namespace tulvar::host {

// The local store's commands: store_* (lifecycle and record cache) and sale_* (outbox). They
// share one process-wide store state, created here and kept alive by the handlers.
void registerStoreCommands(bridge::Registry& registry, HostServices& services);
// The same with only what the commands use: the application-data folder and the keychain.
void registerStoreCommands(bridge::Registry& registry, platform::Folders& folders, platform::Keychain* keychain);

}  // namespace tulvar::host
