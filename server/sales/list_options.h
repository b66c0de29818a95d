// Filter choices of the sales document lists ("<list>/options").
#pragma once

#include "core/app.h"

namespace tulvar {

// Registered before the families, whose ":id" would take "options".
void registerListOptionRoutes(App& app);

}  // namespace tulvar
