// The point of sale's side calls: warehouse stock, code look-up, walk-in history, shift context.
#pragma once

#include "core/app.h"

namespace tulvar {

void registerCounterRoutes(App& app);

}  // namespace tulvar
