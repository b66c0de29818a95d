// Cash shifts at the counter: shift windows and the roster, the operator's schedule context, shifts
// opened and closed with cash movements, their Z-report figures and the manager's force close.
#pragma once

#include "core/app.h"

namespace tulvar::shifts {

// "admin/shift-templates" and "admin/shift-assignments" (generic record routes).
void declareFamilies();
void registerRoutes(App& app);

// Test control: opens a shift for a user (optionally back-dated) with cash movements; answers it.
json openForTest(App& app, const json& spec);

}  // namespace tulvar::shifts
