// Parties beyond the generic family: the form's field rules, the calls of the party screens
// (options, phone look-up, toggle, balance, recalculation) and the party ledger report.
#pragma once

#include "core/app.h"

namespace tulvar::parties {

// Field rules of the party body (create, and the merged record of an update), with field paths
// such as "addresses.0.address_line_1".
void validate(const json& body, FieldErrors& errs);

// Why a party cannot be deleted (documents still name it), or nothing.
std::optional<std::string> inUse(db::Connection& c, int64_t tenant, int64_t id);

void registerRoutes(App& app);

}  // namespace tulvar::parties
