#pragma once

#include "../platform/shell.h"
#include "services.h"

#include <string>
#include <vector>

namespace tulvar::host {

inline constexpr std::string_view kMenuPrinter = "menu-printer";
inline constexpr std::string_view kMenuCheckUpdates = "menu-check-updates";
inline constexpr std::string_view kPrinterSettingsEvent = "menu:printer-settings";

// The application menu: "Tulvar ERP", "Edit", "Window".
std::vector<platform::Submenu> applicationMenu(const HostConfig& config);
platform::AboutInfo aboutInfo(const HostConfig& config);

// Runs for every custom item chosen.
void onMenuItem(HostServices& services, const std::string& id);

// Sends a host event to every window showing one of the host's own documents.
void emitToAll(HostServices& services, std::string_view event);

}  // namespace tulvar::host
