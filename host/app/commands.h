#pragma once

#include "../bridge/registry.h"
#include "services.h"

namespace tulvar::host {

// Registers every host command. Each service adds its own commands from its folder.
void registerCommands(bridge::Registry& registry, HostServices& services);

}  // namespace tulvar::host
