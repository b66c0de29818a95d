#pragma once

#include "core/app.h"

namespace tulvar::settings {

// The stored group merged over its defaults.
json get(db::Connection& c, int64_t tenant, const std::string& group);
void put(db::Connection& c, int64_t tenant, const std::string& group, const json& value);
json indianStates();
bool knownStateCode(const std::string& code);
// A GSTIN is 15 characters and begins with a known state code (the given one when there is one).
void checkGstin(const std::string& gstin, const std::string& stateCode, FieldErrors& errs);

}  // namespace tulvar::settings
