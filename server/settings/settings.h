#pragma once

#include "core/app.h"

namespace tulvar::settings {

// The stored group merged over its defaults.
json get(db::Connection& c, int64_t tenant, const std::string& group);
void put(db::Connection& c, int64_t tenant, const std::string& group, const json& value);
json indianStates();

}  // namespace tulvar::settings
