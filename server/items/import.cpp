// The item import: one template row is one item with one unit, one sale price for the default
// price category and opening stock in one warehouse. Masters are named, not numbered, and must exist.
#include "imports/rows.h"
#include "items/items.h"

namespace tulvar::items {

namespace {

using imports::cell;
using imports::namedRecord;

std::optional<int64_t> defaultPriceCategory(db::Connection& c, int64_t tenant) {
  auto st = c.prepare(
      "SELECT id FROM records WHERE tenant_id=? AND resource='master/price-categories' AND deleted_at IS NULL AND "
      "json_extract(body,'$.is_default')=1 ORDER BY id LIMIT 1");
  st.binds(tenant);
  if (st.step()) return st.getInt(0);
  return std::nullopt;
}

imports::Checked check(db::Connection& c, int64_t tenant, const imports::Row& row, std::set<std::string>& seen) {
  imports::Checked out;
  json& b = out.body;
  b = json::object();
  b["name"] = cell(row, "name");
  for (const char* key : {"sku", "barcode"})
    if (!cell(row, key).empty()) b[key] = cell(row, key);
  if (!cell(row, "hsn_code").empty()) b["hsn_code"] = cell(row, "hsn_code");
  b["inventory_type"] = "inventory";
  std::string pos = util::lower(cell(row, "is_available_on_pos"));
  b["is_available_on_pos"] = !(pos == "no" || pos == "false" || pos == "0");

  auto number = [&](const char* key, const char* label) { return imports::numberCell(row, key, label, out.errors); };
  auto master = [&](const char* key, const char* resource, const char* label) {
    return imports::masterCell(c, tenant, row, key, resource, label, out.errors);
  };

  for (const auto& [key, label] : {std::pair{"purchase_price", "Purchase price"}, std::pair{"mrp", "MRP"}})
    b[key] = number(key, label);
  b["item_category_id"] = master("category", "master/item-categories", "Category");
  b["item_company_id"] = master("company", "master/item-companies", "Company");
  b["tax_id"] = master("tax", "master/taxes", "Tax");
  json unit = master("unit", "master/units", "Unit");
  if (unit.is_null() && !cell(row, "unit").empty()) {
    // A unit may be named by its short name too.
    if (auto id = namedRecord(c, tenant, "master/units", cell(row, "unit"), "symbol")) {
      unit = *id;
      out.errors.pop_back();
    }
  }
  if (!unit.is_null()) b["units"] = json::array({{{"unit_id", unit}, {"is_base", true}, {"conversion_rate", 1}}});
  json sale = number("sale_price", "Sale price");
  if (!sale.is_null()) {
    if (auto cat = defaultPriceCategory(c, tenant))
      b["prices"] = json::array({{{"price_category_id", *cat}, {"sale_price", sale}}});
    else
      out.errors.push_back("Sale price needs a default price category");
  }
  json warehouse = master("warehouse", "master/warehouses", "Warehouse");
  json opening = number("opening_qty", "Opening quantity"), threshold = number("threshold_qty", "Threshold quantity");
  if (!warehouse.is_null()) {
    b["warehouse_items"] = json::array(
        {{{"warehouse_id", warehouse}, {"opening_qty", opening.is_null() ? json(0) : opening}, {"threshold_qty", threshold}}});
  } else if (cell(row, "warehouse").empty() && (!opening.is_null() || !threshold.is_null())) {
    out.errors.push_back("Warehouse is required for opening stock");
  }

  // Identity: a SKU or barcode already held (or earlier in the file) is a duplicate; the same
  // name is only a likely one, left to the person.
  for (const char* key : {"sku", "barcode"}) {
    std::string code = cell(row, key);
    if (code.empty()) continue;
    if (auto id = namedRecord(c, tenant, "master/items", code, key)) {
      out.status = "duplicate";
      out.matchedId = *id;
      return out;
    }
    if (!seen.insert(std::string(key) + ":" + util::lower(code)).second) {
      out.status = "duplicate";
      return out;
    }
  }
  if (!cell(row, "name").empty()) {
    if (auto id = namedRecord(c, tenant, "master/items", cell(row, "name"))) {
      out.status = "needs_review";
      out.matchedId = *id;
    }
  }
  return out;
}

}  // namespace

void declareItemImport() {
  imports::declare({.name = "items",
                    .family = "master/items",
                    .permission = "items.create",
                    .columns = {"name", "sku", "barcode", "hsn_code", "unit", "category", "company", "tax", "purchase_price",
                                "mrp", "sale_price", "warehouse", "opening_qty", "threshold_qty", "is_available_on_pos"},
                    .example = {"Paracetamol 500mg", "PCM500", "8901234567890", "3004", "Piece", "", "", "", "18", "25", "22",
                                "Main Warehouse", "100", "10", "yes"},
                    // Stock and units of an existing item change through adjustments and its form, never an import.
                    .keptOnUpdate = {"warehouse_items", "units"},
                    .check = check});
}

}  // namespace tulvar::items
