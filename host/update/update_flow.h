#pragma once

#include "../app/services.h"

#include <optional>
#include <string>

namespace tulvar::host {

// The update check: `today` given for the quiet check after sign-in, absent for the interactive
// one (menu, `check_update_now`). Runs on a worker thread; shows its dialogs through the main
// thread and waits for them. Answers the outcome word.
std::string runUpdateFlow(HostServices& services, const std::optional<std::string>& today);

}  // namespace tulvar::host
