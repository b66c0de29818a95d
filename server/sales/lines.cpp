/*
 * Checks document lines against the tenant's items and taxes. It builds two parallel outputs, the
 * line figures used for totals and the line as stored, with field errors for each bad line. Once
 * the document's totals are computed, applyLineFigures writes each line's share back onto the
 * stored lines by index, so both outputs must keep the same order and count.
 */
#include "sales/lines.h"

#include <cmath>

#include "books/money.h"
#include "resources/engine.h"

namespace tulvar::sales {

// The counter texts keep a minimum quantity of 0, so any positive quantity passes. The editor's
// texts also require at least 0.01.
const LineTexts kCounterLineTexts = {"Add at least one item.",
                                     "The selected item is invalid.",
                                     "The quantity must be greater than 0.",
                                     "The unit price must be 0 or more.",
                                     "The selected tax is invalid.",
                                     0};
const LineTexts kEditorLineTexts = {"At least one item is required",   "Item is required",
                                    "Quantity must be greater than 0", "Unit price must be positive",
                                    "The selected tax is invalid.",    0.01};

// An id that is not an integer, a record that cannot be loaded and a record whose deleted_at is
// set all give null, so callers test only is_null().
json liveRecord(db::Connection& c, int64_t tenant, const std::string& resource, const json& id) {
  auto v = util::intOrNull(id);
  if (!v) return nullptr;
  auto r = resources::load(c, tenant, resource, *v);
  if (!r || (*r)["deleted_at"].is_string()) return nullptr;
  return *r;
}

// The item's own unit table wins. For BOX on the test item it answers 10 whatever the line sends.
// The line's rate is used only when the unit is not found, and a missing, zero or negative rate
// becomes 1.
double conversionOf(const json& item, const json& unitId, const json& lineRate) {
  if (auto uid = util::intOrNull(unitId)) {
    if (item.contains("units") && item["units"].is_array()) {
      for (const auto& u : item["units"]) {
        if (util::intOrNull(u.value("unit_id", json())) == *uid) return util::numberOr(u.value("conversion_rate", json()), 1);
      }
    }
  }
  double r = util::numberOr(lineRate, 1);
  return r > 0 ? r : 1;
}

ReadLines readLines(db::Connection& c, int64_t tenant, const json& items, FieldErrors& errs, const LineTexts& texts, bool taxOn,
                    const std::vector<size_t>* positions) {
  ReadLines out;
  // A missing, non-array or empty items value gives a single "items" error and no lines.
  if (!items.is_array() || items.empty()) {
    errs.add("items", texts.none);
    return out;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    const json& l = items[i];
    // Errors name each line by its place in the body as sent, when positions is given, so a line
    // dropped before reading does not shift the N in later errors.
    size_t at = positions && i < positions->size() ? (*positions)[i] : i;
    std::string p = "items." + std::to_string(at) + ".";
    if (!l.is_object()) {
      errs.add("items." + std::to_string(at), "Each line must be an object.");
      continue;
    }
    json item = liveRecord(c, tenant, "master/items", l.value("item_id", json()));
    if (item.is_null()) errs.add(p + "item_id", texts.item);
    // A missing or non-numeric quantity becomes NaN, which fails qty > 0. Both sides of the
    // minimum test go through money::toMilli, so the comparison uses the same precision as money.
    double qty = util::numberOr(l.value("quantity", json()), std::nan(""));
    bool qtyOk = qty > 0 && money::toMilli(qty) >= money::toMilli(texts.minQuantity);
    if (!qtyOk) errs.add(p + "quantity", texts.quantity);
    double price = util::numberOr(l.value("unit_price", json()), std::nan(""));
    // Written as !(price >= 0) so that NaN from a missing price is also refused.
    if (!(price >= 0)) errs.add(p + "unit_price", texts.unitPrice);
    json tax = nullptr;
    json taxId = l.value("tax_id", json());
    // The line's tax_id takes precedence, and the item's tax is used only when the line sends
    // none.
    if (taxId.is_null() && !item.is_null()) taxId = item.value("tax_id", json());
    if (!taxId.is_null()) {
      tax = liveRecord(c, tenant, "master/taxes", taxId);
      if (tax.is_null()) errs.add(p + "tax_id", texts.tax);
    }
    // A line with a bad item, quantity or price is left out of both outputs. An unknown tax does
    // not drop the line, which then carries rate 0 alongside its tax error.
    if (item.is_null() || !qtyOk || !(price >= 0)) continue;
    double rate = tax.is_null() || !taxOn ? 0 : util::numberOr(tax.value("rate", json()), 0);
    bool inclusive = item.value("is_tax_inclusive", false);
    // lines and stored are always appended together here, which keeps them index-aligned for
    // applyLineFigures.
    out.lines.push_back({qty, price, rate, inclusive});
    double conv = conversionOf(item, l.value("unit_id", json()), l.value("conversion_rate", json()));
    out.stored.push_back({{"item_id", item["id"]},
                          {"item", {{"id", item["id"]}, {"name", item.value("name", "")}, {"sku", item.value("sku", json())}}},
                          {"unit_id", l.value("unit_id", item.value("base_unit_id", json()))},
                          {"conversion_rate", conv},
                          {"quantity", qty},
                          {"unit_price", price},
                          {"tax_id", tax.is_null() ? json(nullptr) : tax["id"]},
                          {"tax_rate", rate},
                          {"is_tax_inclusive", inclusive},
                          {"hsn_code", item.value("hsn_code", json())},
                          {"inventory_type", item.value("inventory_type", "inventory")}});
  }
  return out;
}

void applyLineFigures(json& stored, const Totals& t) {
  // Walks only as far as the shorter of the two, so extra stored lines or figures are left
  // untouched.
  for (size_t i = 0; i < stored.size() && i < t.lines.size(); ++i) {
    auto& l = stored[i];
    const auto& f = t.lines[i];
    l["discount_amount"] = money::rupees(f.discount);
    l["tax_amount"] = money::rupees(f.tax);
    l["cgst_amount"] = money::rupees(f.cgst);
    l["sgst_amount"] = money::rupees(f.sgst);
    l["igst_amount"] = money::rupees(f.igst);
    // Tax is added to the total only for tax-exclusive lines. With value 200, no discount and tax
    // 36, an exclusive line totals 236 and an inclusive one 200.
    l["total"] = money::rupees(f.value - f.discount + (l["is_tax_inclusive"].get<bool>() ? 0 : f.tax));
  }
}

}  // namespace tulvar::sales
