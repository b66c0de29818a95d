// Sales orders ("sales/orders"): what a customer has ordered, priced and taxed as an invoice would
// be, numbered in the SALES_ORDER sequence. An order moves neither money nor stock; the invoice it
// later becomes does.
#pragma once

#include "core/app.h"

namespace tulvar::orders {

inline constexpr const char* kFamily = "sales/orders";

void declareFamily();
void registerRoutes(App& app);

}  // namespace tulvar::orders
