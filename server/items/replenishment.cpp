// The replenishment queue: items at or below their threshold in a warehouse, grouped by the
// item's vendor and that warehouse, and the purchase-order body a group's chosen items make.
#include <map>

#include "books/money.h"
#include "items/items.h"
#include "resources/engine.h"

namespace tulvar::items {

namespace {

// Lists every active item and warehouse pair whose stock is at or below its threshold, and builds
// purchase-order drafts from those pairs. lowItems narrows the items in SQL and then re-checks
// each warehouse row in code. queue groups the pairs by vendor and warehouse and gives each a
// reorder quantity from reorderOf. buildPo turns chosen item ids into order lines, using the
// low-stock figures for items still low in that warehouse. named resolves vendor and warehouse ids
// to {id, name} for both answers, and both routes only read, through a reader lease.
json named(db::Connection& c, int64_t tenant, const char* resource, const json& id) {
  auto n = util::intOrNull(id);
  if (!n) return nullptr;
  auto rec = resources::load(c, tenant, resource, *n);
  return rec ? json{{"id", *n}, {"name", rec->value("name", json())}} : json(nullptr);
}

// Reorder quantity: the item's own, else what brings the warehouse back to its threshold.
double reorderOf(const json& item, double stock, double threshold) {
  // A missing, zero or negative reorder_qty falls through to the shortfall. For example, threshold
  // 10 and stock 3 give 7, while stock 9.5 gives 0.5, which is raised to 1.
  double own = util::numberOr(item.value("reorder_qty", json()), 0);
  if (own > 0) return own;
  return std::max(1.0, threshold - stock);
}

// One low warehouse row of an item. The whole item body is kept so callers can read vendor, units
// and reorder fields without loading the item again.
struct Low {
  json item;
  int64_t warehouseId;
  double stock, threshold;
};

std::vector<Low> lowItems(db::Connection& c, int64_t tenant, std::optional<int64_t> warehouse) {
  // The SQL selects only items with at least one low row, counting missing stock as 0 and missing
  // is_active as active. The loop below must still skip the rows of those items that are not low.
  // Rows come out in search order, then id order.
  auto st = c.prepare(
      "SELECT body FROM records WHERE tenant_id=? AND resource='master/items' AND deleted_at IS NULL AND "
      "json_extract(body,'$.is_active') IS NOT 0 AND EXISTS (SELECT 1 FROM json_each(body,'$.warehouse_items') w WHERE "
      "json_extract(w.value,'$.threshold_qty') > 0 AND IFNULL(json_extract(w.value,'$.current_stock'),0) <= "
      "json_extract(w.value,'$.threshold_qty')) ORDER BY search, id");
  st.binds(tenant);
  std::vector<Low> out;
  while (st.step()) {
    json item = json::parse(st.getView(0));
    for (const auto& w : item.value("warehouse_items", json::array())) {
      auto wid = util::intOrNull(w.value("warehouse_id", json()));
      double threshold = util::numberOr(w.value("threshold_qty", json()), 0);
      double stock = util::numberOr(w.value("current_stock", json()), 0);
      // The warehouse filter is applied here, not in SQL. Rows without an integer warehouse id, or
      // with a threshold of 0 or below, are dropped.
      if (!wid || threshold <= 0 || stock > threshold || (warehouse && *warehouse != *wid)) continue;
      out.push_back({item, *wid, stock, threshold});
    }
  }
  return out;
}

Response queue(Ctx& ctx) {
  ctx.require("stock.view");
  auto lease = ctx.app.db.reader();
  int64_t t = ctx.tenant();
  // An absent parameter is passed on as an empty string.
  auto warehouse = util::intOrNull(json(ctx.q("warehouse_id").value_or("")));
  // This is an ordered map, so groups come out by vendor id and then warehouse id. Items without
  // an integer vendor_id fall under key 0, which sorts before positive ids.
  std::map<std::pair<int64_t, int64_t>, json> groups;  // (vendor or 0, warehouse)
  for (const auto& low : lowItems(*lease, t, warehouse)) {
    json vendorId = low.item.value("vendor_id", json());
    auto key = std::make_pair(util::intOrNull(vendorId).value_or(0), low.warehouseId);
    // operator[] inserts a null json the first time a key is seen. The check below uses that to
    // build the group header once, with one vendor lookup and one warehouse lookup per group.
    json& g = groups[key];
    if (g.is_null()) {
      json vendor = named(*lease, t, "master/parties", vendorId);
      json wh = named(*lease, t, "master/warehouses", json(low.warehouseId));
      // vendor_id is taken from the lookup, so a vendor id that does not load gives null here even
      // though the group is still keyed by that raw id.
      g = {{"vendor_id", vendor.is_null() ? json(nullptr) : vendor["id"]},
           {"vendor_name", vendor.is_null() ? json(nullptr) : vendor["name"]},
           {"warehouse_id", low.warehouseId},
           {"warehouse_name", wh.is_null() ? json(nullptr) : wh["name"]},
           {"items", json::array()}};
    }
    g["items"].push_back({{"item_id", low.item["id"]},
                          {"name", low.item.value("name", json())},
                          {"sku", low.item.value("sku", json())},
                          {"current_stock", low.stock},
                          {"threshold", low.threshold},
                          {"reorder_qty", reorderOf(low.item, low.stock, low.threshold)},
                          {"units", low.item.value("units", json())},
                          {"display_unit_1_id", low.item.value("display_unit_1_id", json())},
                          {"display_unit_2_id", low.item.value("display_unit_2_id", json())}});
  }
  json out = json::array();
  // Groups are moved out of the map, which is not used again.
  for (auto& [key, g] : groups) out.push_back(std::move(g));
  return Response::data({{"groups", out}});
}

// A purchase-order body for the chosen items of one vendor and warehouse, at the purchase price.
Response buildPo(Ctx& ctx) {
  ctx.require("stock.view");
  const json& b = ctx.body();
  auto vendor = util::intOrNull(b.value("vendor_id", json()));
  auto warehouse = util::intOrNull(b.value("warehouse_id", json()));
  FieldErrors errs;
  if (!vendor) errs.add("vendor_id", "Vendor is required");
  if (!warehouse) errs.add("warehouse_id", "Warehouse is required");
  if (!b.value("item_ids", json()).is_array() || b["item_ids"].empty()) errs.add("item_ids", "Select at least one item");
  errs.raiseIfAny();
  auto lease = ctx.app.db.reader();
  int64_t t = ctx.tenant();
  std::map<int64_t, Low> low;
  // Low rows of the chosen warehouse, keyed by item id. emplace keeps the first row if an item
  // lists that warehouse twice.
  for (auto& l : lowItems(*lease, t, warehouse)) low.emplace(l.item["id"].get<int64_t>(), l);
  json lines = json::array();
  // Ids that are not integers, unknown or deleted are skipped without error, so the answer can
  // have fewer lines than item_ids.
  for (const auto& id : b["item_ids"]) {
    auto n = util::intOrNull(id);
    auto item = n ? resources::load(*lease, t, "master/items", *n) : std::nullopt;
    if (!item || (*item)["deleted_at"].is_string()) continue;
    // Items that are no longer low fall back to their own reorder_qty, 1 when absent, and never go
    // below 1. For example, reorder_qty 0 gives 1.
    double qty = low.count(*n) ? reorderOf(*item, low.at(*n).stock, low.at(*n).threshold)
                               : std::max(1.0, util::numberOr(item->value("reorder_qty", json()), 1));
    // value() uses the default only when the key is absent, so a stored null
    // default_purchase_unit_id stays null.
    json unit = item->value("default_purchase_unit_id", item->value("base_unit_id", json()));
    lines.push_back({{"item_id", *n},
                     {"item_name", item->value("name", json())},
                     {"unit_id", unit},
                     {"quantity", qty},
                     {"unit_price", util::numberOr(item->value("purchase_price", json()), 0)},
                     {"tax_id", item->value("tax_id", json())}});
  }
  return Response::data({{"vendor_id", *vendor},
                         {"vendor", named(*lease, t, "master/parties", json(*vendor))},
                         {"warehouse_id", *warehouse},
                         {"items", lines}});
}

}  // namespace

void registerReplenishmentRoutes(App& app) {
  app.router.get("stock/replenishment/queue", queue);
  app.router.post("stock/replenishment/build-po", buildPo);
}

}  // namespace tulvar::items
