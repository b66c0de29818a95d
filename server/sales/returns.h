// Sales returns ("sales/returns"): goods a customer brings back, against one of their invoices or
// freely for a customer and warehouse. A return against an invoice takes the invoice's prices,
// taxes and discount per unit, and never more of a line than is still returnable. A posted return
// brings the goods back into stock and either pays the money out or, on the credit account, takes
// it off what the customer owes. A return raised by a user without `sales_returns.approve` waits
// for approval and reaches the books only when approved.
#pragma once

#include "core/app.h"

namespace tulvar::returns {

inline constexpr const char* kFamily = "sales/returns";

void declareFamily();
// Registered before the generic families, whose ":id" routes would take these paths.
void registerRoutes(App& app);

}  // namespace tulvar::returns
