#pragma once

#include "services.h"

#include <string>

namespace tulvar::host {

// For worker threads: show a dialog on the main thread and wait until the user closes it.
void showMessageAndWait(HostServices& services, const std::string& title, const std::string& text, platform::DialogKind kind);
bool askAndWait(HostServices& services, const std::string& title, const std::string& text, const std::string& yesLabel,
                const std::string& noLabel, platform::DialogKind kind);

}  // namespace tulvar::host
