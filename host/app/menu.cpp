/*
 * Builds the menu bar and the About data from HostConfig and routes the two custom menu ids to
 * their actions: an update check on the task runtime, or a printer-settings event sent to the
 * host's own pages.
 */
#include "menu.h"

#include "../update/update_flow.h"
#include "page_scripts.h"
#include "task_runtime.h"

namespace tulvar::host {

using platform::MenuItem;
using Kind = MenuItem::Kind;

// Custom items carry the kMenu ids that onMenuItem compares against; the other kinds are standard
// actions with no id.
std::vector<platform::Submenu> applicationMenu(const HostConfig& config) {
  const std::string product(config.productName);
  return {
      {product,
       {{Kind::About, "", product},
        {Kind::Custom, std::string(kMenuPrinter), "Printer Settings\u2026"},
        {Kind::Separator},
        {Kind::Custom, std::string(kMenuCheckUpdates), "Check for Updates\u2026"},
        {Kind::Separator},
        {Kind::Quit}}},
      {"Edit", {{Kind::Undo}, {Kind::Redo}, {Kind::Separator}, {Kind::Cut}, {Kind::Copy}, {Kind::Paste}, {Kind::SelectAll}}},
      {"Window", {{Kind::Minimize}, {Kind::Maximize}, {Kind::Separator}, {Kind::CloseWindow}}},
  };
}

platform::AboutInfo aboutInfo(const HostConfig& config) {
  return {std::string(config.productName), std::string(config.version), std::string(config.aboutComments),
          std::string(config.legalNotice), std::string(config.website)};
}

void emitToAll(HostServices& services, std::string_view event) {
  const std::string script = eventScript(event);
  const std::string own = std::string(services.config.origin) + "/";
  for (platform::Window* window : services.shell.windows()) {
    if (window->currentUrl().starts_with(own)) window->evaluate(script);
  }
}

// Ids other than the two custom ones are ignored. The update check is spawned, so the menu handler
// returns at once, and its result is discarded.
void onMenuItem(HostServices& services, const std::string& id) {
  if (id == kMenuCheckUpdates) {
    // Interactive check in the background; its outcome shows only in its own dialogs.
    services.tasks.spawn([&services] { (void)runUpdateFlow(services, std::nullopt); });
  } else if (id == kMenuPrinter) {
    emitToAll(services, kPrinterSettingsEvent);
  }
}

}  // namespace tulvar::host
