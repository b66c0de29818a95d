// The point of sale's side calls: warehouse stock, walk-in history.
#pragma once

#include "core/app.h"

namespace tulvar {

void registerCounterRoutes(App& app);

}  // namespace tulvar
