// Credit notes: a plain amount given back to a customer. Issuing one posts it through the books
// (the customer owes less); a sale paid by the `CREDIT` method draws on the customer's unused
// notes, oldest first, and records what it took from each so an edit or delete can give it back.
#pragma once

#include <cstdint>

#include "core/app.h"

namespace tulvar::creditnotes {

inline constexpr const char* kFamily = "sales/credit-notes";

void declareFamily();
void registerRoutes(App& app);

// Validates, numbers, stores and posts a note inside the caller's write transaction; answers the
// stored record. Throws a 422 with field errors on a bad body.
json issue(App& app, db::Connection& c, int64_t tenant, const json& body, int64_t userId, const std::string& userName);

// Draws `paise` from the customer's unused notes, oldest first; answers the allocations
// ([{credit_note_id, invoice_id, amount}]). Refuses (422 on `field`) more than is left.
json spend(App& app, db::Connection& c, int64_t tenant, int64_t customerId, int64_t paise, const std::string& field);
// Gives allocations made by spend() back to their notes.
void release(App& app, db::Connection& c, int64_t tenant, const json& allocations);

}  // namespace tulvar::creditnotes
