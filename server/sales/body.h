// Reading an editor's body: optional texts and numbers, the document discount (which needs its
// permission), the round-off the user keeps, and the customer summary the documents store. The
// invoice, order and quotation editors send these the same way.
#pragma once

#include <string>

#include "core/app.h"

namespace tulvar::sales {

// Trimmed text, or null when empty or not text.
json optText(const json& b, const char* key);

// A number the body may leave out (null or absent reads as `fallback`); anything else not a number is NaN.
double optNumber(const json& b, const char* key, double fallback);

void maxLength(const json& v, size_t limit, const char* field, const std::string& message, FieldErrors& errs);

struct Discount {
  std::string type;  // "percent", "flat" or empty
  double value = 0;
  bool given() const { return !type.empty() && value > 0; }
};

// `discount_type` and `discount_value`, refused without `sales_invoices.discount` when one is given.
Discount readDiscount(const Ctx& ctx, const json& b, FieldErrors& errs);

// `round_off`: a signed figure of less than one rupee either way.
double readRoundOff(const json& b, FieldErrors& errs);

// What a document keeps of its customer.
json customerSummary(const json& party);

}  // namespace tulvar::sales
