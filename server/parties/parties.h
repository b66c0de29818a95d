// Parties beyond the generic family: the form's field rules, the calls of the party screens
// (options, phone look-up, toggle, balance, recalculation) and the party ledger report.
#pragma once

#include "core/app.h"

namespace tulvar::parties {

// Field rules of the party body (create, and the merged record of an update), with field paths
// such as "addresses.0.address_line_1".
void validate(const json& body, FieldErrors& errs);

// Parties open with a signed `opening_balance`; the form (and an import row) may send it as one
// of two amounts instead, `balance_receivable` or `balance_payable`.
void openingFromForm(json& body);

// Why a party cannot be deleted (documents still name it), or nothing.
std::optional<std::string> inUse(db::Connection& c, int64_t tenant, int64_t id);

// The party import: template columns and how one row becomes a party (import.cpp).
void declarePartyImport();

void registerRoutes(App& app);

}  // namespace tulvar::parties
