// Benchmark data beyond the demo (seedDemo, seedLarge and seedLargeParties are in core/app.h).
#pragma once

#include "core/app.h"

namespace tulvar {

// Benchmark items (tenant 1) with units and stock in two warehouses, two adjustments each and a
// transfer for every second one.
void seedLargeItems(App& app, int64_t items);

}  // namespace tulvar
