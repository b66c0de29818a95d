#include "commands.h"

namespace tulvar::host {

void registerCommands(bridge::Registry& registry, HostServices& services) {
  // Each service registers its commands here as it lands, e.g.
  //   registerStoreCommands(registry, services);
  (void)registry;
  (void)services;
}

}  // namespace tulvar::host
