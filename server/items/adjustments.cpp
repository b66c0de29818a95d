// Stock adjustments by hand: goods found (in) or lost (out) in one warehouse, in any of the
// item's units, posted through the books (stock against the stock-adjustment head). Deleting one
// voids it: its entries and moves are reversed once, and it stays listed marked voided.
#include "books/books.h"
#include "books/money.h"
#include "items/items.h"
#include "resources/engine.h"
#include "settings/settings.h"
#include "stock/stock.h"

namespace tulvar::items {

namespace {

// Serves as both the resource name and the route path for listing and creating adjustments.
constexpr const char* kAdjustments = "master/inventory/adjustments";

// Maps each reason code accepted by create to its label; create stores that label as the
// adjustment's remarks.
const std::map<std::string, std::string>& reasons() {
  static const std::map<std::string, std::string> r = {{"DAMAGED", "Damaged"},         {"CORRECTION", "Manual Count Correction"},
                                                       {"RETURNS", "Returns"},         {"PRODUCTION", "Production"},
                                                       {"CONSUMPTION", "Consumption"}, {"OTHER", "Other"}};
  return r;
}

// Answers null both for a missing record and for a soft-deleted one, so callers need only one
// check.
json liveRecord(db::Connection& c, int64_t tenant, const char* resource, int64_t id) {
  auto rec = resources::load(c, tenant, resource, id);
  if (!rec || (*rec)["deleted_at"].is_string()) return nullptr;
  return *rec;
}

// The unit a quantity was given in, with its rate (the base unit when none or an unknown one).
std::pair<json, double> unitOf(const json& item, const json& unitId) {
  // A null unit id, or one not among the item's units, falls back to the item's base unit at rate
  // 1; a missing or non-positive conversion rate also counts as 1.
  for (const auto& u : item.value("units", json::array())) {
    if (unitId.is_null() || u.value("unit_id", json()) != unitId) continue;
    double r = util::numberOr(u.value("conversion_rate", json()), 1);
    return {u.value("unit", json()), r > 0 ? r : 1};
  }
  return {item.value("base_unit", json()), 1};
}

}  // namespace

// The quantity is signed, with negative meaning stock out: the rate converts its magnitude, and
// base_quantity stores the signed result.
json storeAdjustment(App& app, db::Connection& c, int64_t t, std::optional<int64_t> userId, const json& item,
                     const json& warehouse, const json& unitId, double quantity, const std::string& reason,
                     const std::string& remarks, const std::string& date, books::Posting& posting) {
  auto [unit, rate] = unitOf(item, unitId);
  bool out = quantity < 0;
  int64_t base = stock::baseQty(out ? -quantity : quantity, rate);
  json stored = {{"item_id", item["id"]},
                 {"warehouse_id", warehouse["id"]},
                 {"unit_id", unitId},
                 {"adjustment_type", out ? "decrease" : "increase"},
                 {"quantity", quantity},
                 {"base_quantity", money::quantity(out ? -base : base)},
                 {"reason", reason},
                 {"remarks", remarks},
                 {"transaction_date", date},
                 {"is_voided", false},
                 {"item", {{"id", item["id"]}, {"name", item.value("name", json())}, {"sku", item.value("sku", json())}}},
                 {"warehouse", {{"id", warehouse["id"]}, {"name", warehouse.value("name", json())}}},
                 {"unit", unit}};
  // The record is inserted, then saved again because its id, and so the "ADJ-<id>" reference,
  // exists only after the insert.
  int64_t id = resources::insert(app, c, t, kAdjustments, stored, userId);
  stored["id"] = id;
  stored["reference_number"] = "ADJ-" + std::to_string(id);
  resources::save(app, c, t, kAdjustments, id, stored);
  // Only queues the posting; the caller's Posting must be flushed for the entries and stock moves
  // to be written.
  posting.postDocument(kAdjustments, stored);
  return stored;
}

// Posts one adjustment dated today (the first ten characters of the app's stamp) and flushes the
// stock moves and then the books before bumping the family.
json bookAdjustment(App& app, db::Connection& c, int64_t t, std::optional<int64_t> userId, const json& item,
                    const json& warehouse, const json& unitId, double quantity, const std::string& reason,
                    const std::string& remarks) {
  books::Posting posting(app, c, t);
  json stored =
      storeAdjustment(app, c, t, userId, item, warehouse, unitId, quantity, reason, remarks, app.stamp().substr(0, 10), posting);
  posting.stock().flush();
  posting.flush();
  app.bump(t, kAdjustments);
  return stored;
}

namespace {

Response create(Ctx& ctx) {
  ctx.require("stock_adjustments.create");
  const json& b = ctx.body();
  FieldErrors errs;
  auto itemId = util::intOrNull(b.value("item_id", json()));
  auto warehouseId = util::intOrNull(b.value("warehouse_id", json()));
  std::string type = util::textOr(b.value("adjustment_type", json()), "");
  std::string reason = util::textOr(b.value("reason", json()), "");
  // The quantity arrives positive in every accepted request; the adjustment type gives its sign
  // when it is booked.
  double quantity = util::numberOr(b.value("quantity", json()), 0);
  if (!warehouseId) errs.add("warehouse_id", "Warehouse is required");
  if (!itemId) errs.add("item_id", "Item is required");
  if (type != "increase" && type != "decrease") errs.add("adjustment_type", "Adjustment type must be increase or decrease");
  if (!(quantity > 0)) errs.add("quantity", "Quantity must be greater than 0");
  if (!reasons().count(reason)) errs.add("reason", "Reason is required");
  // Field errors are raised before any write, so an invalid request never takes the write side.
  errs.raiseIfAny();
  int64_t t = ctx.tenant();
  auto r = ctx.write([&](db::Connection& c) {
    json item = liveRecord(c, t, "master/items", *itemId);
    if (item.is_null()) failFields({{"item_id", {"Item not found"}}});
    json warehouse = liveRecord(c, t, "master/warehouses", *warehouseId);
    if (warehouse.is_null()) failFields({{"warehouse_id", {"Warehouse not found"}}});
    // The quantity is converted to base units with the chosen unit's rate, so a stock-out check
    // compares like with like.
    int64_t base = stock::baseQty(quantity, unitOf(item, b.value("unit_id", json())).second);
    bool out = type == "decrease";
    // The held-stock check applies only when allow_negative_stock is not exactly true; with it on,
    // a decrease may take stock below zero.
    if (out && settings::get(c, t, "inventory").value("allow_negative_stock", false) != true) {
      int64_t held = stock::heldIn(c, t, *itemId, *warehouseId);
      if (base > held) failFields({{"quantity", {"Cannot adjust out more than current stock"}}});
    }
    // The ids from the request are set on the loaded records, which storeAdjustment copies into
    // the stored item and warehouse summaries.
    item["id"] = *itemId;
    warehouse["id"] = *warehouseId;
    json stored = bookAdjustment(ctx.app, c, t, ctx.principal().userId, item, warehouse, b.value("unit_id", json()),
                                 out ? -quantity : quantity, reason, reasons().at(reason));
    int64_t id = stored["id"];
    ctx.created(id);
    // Answers the record as reloaded after the save, so it carries the id and the reference
    // number.
    return Response::data(*resources::load(c, t, kAdjustments, id), 201);
  });
  ctx.app.bump(t, kAdjustments);
  return r;
}

// Voids an adjustment: reversed once, kept in the list with `is_voided`. No delete permission is
// named for adjustments; voiding one is taken as part of making them.
Response destroy(Ctx& ctx) {
  ctx.require("stock_adjustments.create");
  int64_t id = ctx.idParam();
  int64_t t = ctx.tenant();
  // Remarks are optional, and a body that is not an object is read as having none.
  std::string remarks = ctx.body().is_object() ? util::textOr(ctx.body().value("remarks", json()), "") : "";
  auto r = ctx.write([&](db::Connection& c) {
    json adj = liveRecord(c, t, kAdjustments, id);
    if (adj.is_null()) fail(404, "Adjustment not found");
    // Refusing an adjustment that is already voided keeps its entries from being reversed a second
    // time.
    if (adj.value("is_voided", false) == true) fail(422, "This adjustment has already been deleted");
    books::Posting posting(ctx.app, c, t);
    // Reverses the adjustment's postings; the record itself is kept and marked voided, so list
    // still shows it.
    posting.unpostDocument(kAdjustments, id);
    adj["is_voided"] = true;
    adj["voided_at"] = ctx.app.stamp();
    if (!remarks.empty()) adj["void_remarks"] = remarks;
    resources::save(ctx.app, c, t, kAdjustments, id, adj);
    posting.stock().flush();
    posting.flush();
    return Response::data(adj);
  });
  ctx.app.bump(t, kAdjustments);
  return r;
}

Response list(Ctx& ctx) {
  ctx.require("stock.view");
  auto lease = ctx.app.db.reader();
  auto warehouse = util::intOrNull(json(ctx.q("warehouse_id").value_or("")));
  // The warehouse filter reads the stored warehouse_id as an integer; a missing or non-numeric
  // warehouse_id query lists every warehouse.
  std::string sql = "SELECT body FROM records WHERE tenant_id=? AND resource=? AND deleted_at IS NULL" +
                    std::string(warehouse ? " AND CAST(json_extract(body,'$.warehouse_id') AS INTEGER)=?" : "") +
                    " ORDER BY doc_date DESC, id DESC";
  auto st = lease->prepare(sql);
  if (warehouse)
    st.binds(ctx.tenant(), std::string(kAdjustments), *warehouse);
  else
    st.binds(ctx.tenant(), std::string(kAdjustments));
  // The stored records are the rows, appended as they are: parsing and writing again 20,000
  // adjustments took over a second a call.
  Response r;
  r.body = "{\"data\":{\"adjustments\":[";
  for (bool first = true; st.step(); first = false) {
    if (!first) r.body += ',';
    r.body += st.getView(0);
  }
  r.body += "]}}";
  return r;
}

// One item's stock in one warehouse, with what the stock text needs.
Response warehouseItem(Ctx& ctx) {
  // Either stock.view or pos.view is enough; require is reached only when stock.view is missing.
  if (!ctx.can("stock.view")) ctx.require("pos.view");
  int64_t warehouse = ctx.idParam(0), itemId = ctx.idParam(1);
  auto lease = ctx.app.db.reader();
  json item = liveRecord(*lease, ctx.tenant(), "master/items", itemId);
  if (item.is_null()) fail(404, "Item not found");
  json shown = {{"id", itemId}};
  for (const char* k : {"name", "sku", "units", "base_unit", "base_unit_id", "display_unit_1_id", "display_unit_2_id"})
    shown[k] = item.value(k, json());
  return Response::data({{"warehouse_id", warehouse},
                         {"item_id", itemId},
                         {"current_stock", money::quantity(stock::heldIn(*lease, ctx.tenant(), itemId, warehouse))},
                         {"item", shown}});
}

}  // namespace

void declareAdjustmentFamily() {
  // Declares the family as dated and sets doc_date from transaction_date, which list orders by.
  resources::declare({.name = kAdjustments, .permission = "stock_adjustments", .dated = true, .columns = [](const json& b) {
                        resources::Columns col;
                        col.docDate = util::textOr(b.value("transaction_date", json()), "");
                        return col;
                      }});
}

void registerAdjustmentRoutes(App& app) {
  app.router.get(kAdjustments, list);
  app.router.post(kAdjustments, create);
  // Delete is routed to destroy, which voids the adjustment rather than removing it.
  app.router.del(std::string(kAdjustments) + "/:id", destroy);
  app.router.get("master/inventory/warehouse-items/warehouses/:id/items/:item", warehouseItem);
}

}  // namespace tulvar::items
