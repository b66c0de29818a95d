#pragma once

#include "../app/services.h"
#include "../bridge/registry.h"

#include <string>
#include <string_view>
#include <vector>

namespace tulvar::host {

// printer_list, printer_print_raw, preview_pdf, open_preview_window, save_download.
void registerPrintingCommands(bridge::Registry& registry, HostServices& services);

struct PrinterEntry {
  std::string name;
  bool isDefault = false;
};

// The destinations of `lpstat -e` output, marked against the default named in `lpstat -d` output.
std::vector<PrinterEntry> parsePrinters(std::string_view destinations, std::string_view defaultOutput);

// The file name a download is saved under: no path separators, trimmed, never empty or a dot name.
std::string sanitiseDownloadName(std::string_view name);

// The script that moves an open preview window to `path` (a client route).
std::string previewNavigationScript(std::string_view path);

// `path` without its leading slashes; the query and fragment stay.
std::string previewRoute(std::string_view path);

}  // namespace tulvar::host
