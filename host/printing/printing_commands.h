#pragma once

#include "../app/services.h"
#include "../bridge/registry.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace tulvar::host {

// How long the print system's tools may take before the command gives up on them and kills
// them: a stuck scheduler must not leave the page waiting for ever.
struct PrintDeadlines {
  std::chrono::milliseconds list{std::chrono::seconds(10)};   // both runs of lpstat together
  std::chrono::milliseconds print{std::chrono::seconds(15)};  // lp, from start to exit
};

// printer_list, printer_print_raw, preview_pdf, open_preview_window, save_download. The two
// printer commands run on worker threads.
void registerPrintingCommands(bridge::Registry& registry, HostServices& services, PrintDeadlines deadlines = {});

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
