// Quotations ("sales/quotations"): offers to a customer or a walk-in, which move neither money nor
// stock until one is converted into an invoice (a POS invoice for a walk-in), posted through the
// books like any sale. A converted quotation is kept, read-only, and can no longer be deleted.
#pragma once

#include <cstdint>
#include <string>

#include "core/app.h"

namespace tulvar::quotations {

inline constexpr const char* kFamily = "sales/quotations";

void declareFamily();
void registerRoutes(App& app);

// Whether a stored quotation reads as expired on `today`: past its valid-until day (the day itself
// is still valid) or stored so, and never once converted.
bool expired(const json& quotation, const std::string& today);

// Converts a stored quotation inside the caller's write transaction: numbers, stores and posts
// the invoice and marks the quotation converted. `body` carries `invoice_date` (default today),
// `payment_method_id` (none: on credit), `is_cheque`, `bank_account_upi_id`, `reference_no`.
// Answers the stored invoice; throws 422 when the quotation or the payment cannot be converted.
json convert(App& app, db::Connection& c, int64_t tenant, int64_t id, const json& body, int64_t userId,
             const std::string& userName);

}  // namespace tulvar::quotations
