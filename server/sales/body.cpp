/*
 * Reads optional fields from an editor's JSON body and validates the document discount and
 * round-off. Problems are added to FieldErrors rather than stopping the read. readDiscount and
 * readRoundOff always return a usable value alongside any errors; readRoundOff falls back to 0.
 */
#include "sales/body.h"

#include <cmath>
#include <cstdlib>

#include "books/money.h"

namespace tulvar::sales {

json optText(const json& b, const char* key) {
  std::string s = util::textOr(b.value(key, json()), "");
  auto first = s.find_first_not_of(" \t\r\n");
  // Text that is missing, empty or all white space becomes JSON null rather than an empty string.
  if (first == std::string::npos) return nullptr;
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

double optNumber(const json& b, const char* key, double fallback) {
  auto it = b.find(key);
  if (it == b.end() || it->is_null()) return fallback;
  // Non-numeric input gives NaN, so later range checks fail on it. For example, `!(d.value >= 0)`
  // rejects NaN together with negative values.
  return it->is_number() ? it->get<double>() : std::nan("");
}

void maxLength(const json& v, size_t limit, const char* field, const std::string& message, FieldErrors& errs) {
  if (v.is_string() && v.get<std::string>().size() > limit) errs.add(field, message);
}

Discount readDiscount(const Ctx& ctx, const json& b, FieldErrors& errs) {
  Discount d;
  d.type = util::textOr(b.value("discount_type", json()), "");
  d.value = optNumber(b, "discount_value", 0);
  if (!d.type.empty() && d.type != "percent" && d.type != "flat")
    errs.add("discount_type", "The discount type must be percent or flat.");
  if (!(d.value >= 0)) {
    errs.add("discount_value", "Discount must be positive");
  } else if (d.type == "percent" && d.value > 100) {
    errs.add("discount_value", "A percentage discount cannot be more than 100.");
  } else if (d.given() && !ctx.can("sales_invoices.discount")) {
    errs.add("discount_value", "You do not have permission to give a discount on an invoice.");
  }
  return d;
}

double readRoundOff(const json& b, FieldErrors& errs) {
  double roundOff = optNumber(b, "round_off", 0);
  // The value is converted to paise, so 0.99 gives 99 and passes, while 1 gives 100 and is
  // refused. A non-finite value is refused before conversion.
  if (!std::isfinite(roundOff) || std::llabs(money::toPaise(roundOff)) >= 100) {
    errs.add("round_off", "The round-off must be less than one rupee either way.");
    return 0;
  }
  return roundOff;
}

json customerSummary(const json& party) {
  return {{"id", party["id"]},
          {"name", party.value("name", "")},
          {"state_code", party.value("state_code", json())},
          {"phone", party.value("phone", json())}};
}

}  // namespace tulvar::sales
