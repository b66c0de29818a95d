// The tenant's calendar day, in its own time zone (Asia/Kolkata when none or unknown).
#pragma once

#include <cstdint>
#include <string>

#include "core/app.h"

namespace tulvar {

// "YYYY-MM-DD" of the tenant's wall clock now (the server clock, with its test offset).
std::string tenantToday(App& app, db::Connection& c, int64_t tenant);

}  // namespace tulvar
