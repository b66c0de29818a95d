#pragma once

#include "core/app.h"

namespace tulvar {

// Print settings, document settings, rendered documents (HTML, PDF, receipt bytes), bulk
// printing and the live preview page.
void registerPrintRoutes(App& app);

}  // namespace tulvar
