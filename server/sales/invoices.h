// Sales invoices written at the desk ("sales/invoices"): keyed create, drafts kept unnumbered and
// off the books until finalized, update, finalize, delete with remarks and the copy data. Every
// figure is worked out again from the lines; the screen's guards (discount permission, the user's
// date window, stock while negative stock is off, the credit limit) are repeated here.
#pragma once

#include "core/app.h"

namespace tulvar::invoices {

inline constexpr const char* kFamily = "sales/invoices";

// Registered before the generic families, whose DELETE and ":id" would take these paths.
void registerRoutes(App& app);

}  // namespace tulvar::invoices
