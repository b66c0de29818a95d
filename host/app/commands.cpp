/*
 * Fills one registry with every host command by calling each service's registration in turn; the
 * net commands are the only ones registered without the services.
 */
#include "commands.h"

#include "../credentials/token_commands.h"
#include "../net/net_probe.h"
#include "../printing/printing_commands.h"
#include "../update/update_flow.h"
#include "store_commands.h"

namespace tulvar::host {

void registerCommands(bridge::Registry& registry, HostServices& services) {
  registerStoreCommands(registry, services);
  registerCredentialCommands(registry, services);
  registerPrintingCommands(registry, services);
  registerNetCommands(registry);
  registerUpdateCommands(registry, services);
}

}  // namespace tulvar::host
