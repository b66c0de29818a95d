#include "update_flow.h"

#include "../app/main_thread.h"

#include <iostream>

namespace tulvar::host {

std::string runUpdateFlow(HostServices& services, const std::optional<std::string>& today) {
  const bool interactive = !today.has_value();
  // No updater is set up in this build yet: the true outcome is "unavailable".
  std::cerr << "[update] updater unavailable: this build has no update service\n";
  if (interactive) {
    showMessageAndWait(services, "Update check unavailable", "Updates aren't available for this installation.",
                       platform::DialogKind::Error);
  }
  return "unavailable";
}

}  // namespace tulvar::host
