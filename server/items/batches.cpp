// Batches of stock with an expiry date, one record per item, warehouse and batch number, kept in
// step with the item's warehouse rows. Expiring and expired lists, and write-off: a stock-out
// adjustment of the batch's quantity (posted like any adjustment), the batch zeroed, never twice.
#include "books/money.h"
#include "items/items.h"
#include "resources/engine.h"
#include "settings/settings.h"

namespace tulvar::items {

namespace {

// Resource name shared by the batch records, the expiry queries, syncBatches and the route paths.
constexpr const char* kBatches = "master/inventory/batches";

// Gives "" for anything that is not a JSON string, so a null or numeric batch_number reads as
// empty.
std::string text(const json& v) { return v.is_string() ? v.get<std::string>() : ""; }

// Live batches with stock whose expiry is compared with today by `condition` on `days`, the
// expiry less today in whole days.
json batchRows(Ctx& ctx, const std::string& condition, const char* daysKey, bool negate) {
  ctx.require("stock.view");
  auto lease = ctx.app.db.reader();
  int64_t t = ctx.tenant();
  // The warning horizon is the tenant's dashboard setting expiry_warning_days, defaulting to 30.
  // It is bound as the fourth parameter, so every `condition` must contain exactly one
  // placeholder.
  int64_t horizon = util::intOrNull(settings::get(*lease, t, "dashboard").value("expiry_warning_days", json(30))).value_or(30);
  std::string today = ctx.app.stamp().substr(0, 10);
  // Rows with zero or negative quantity drop out here, which is how written-off batches leave both
  // lists. CAST truncates the day difference: an expiry ten days after today gives days 10. Rows
  // come soonest expiry first, then by id.
  auto st = lease->prepare(
      "SELECT body, CAST(julianday(json_extract(body,'$.expiry_date')) - julianday(?) AS INTEGER) AS days FROM records "
      "WHERE tenant_id=? AND resource=? AND deleted_at IS NULL AND json_extract(body,'$.quantity') > 0 AND "
      "json_extract(body,'$.expiry_date') <> '' AND " +
      condition + " ORDER BY json_extract(body,'$.expiry_date'), id");
  st.binds(today, t, std::string(kBatches), horizon);
  json rows = json::array();
  while (st.step()) {
    json b = json::parse(st.getView(0));
    int64_t days = st.getInt(1);
    // For expired rows days is negative, so negating turns days -3 into days_ago 3.
    b[daysKey] = negate ? -days : days;
    rows.push_back(std::move(b));
  }
  return rows;
}

// Days 0 through the horizon inclusive, so a batch expiring today is listed here and not as
// expired.
Response expiring(Ctx& ctx) { return Response::data({{"batches", batchRows(ctx, "days BETWEEN 0 AND ?", "days_left", false)}}); }

Response expired(Ctx& ctx) {
  // `? IS NOT NULL` only consumes the horizon binding shared with expiring. The horizon is never
  // null, so the clause is always true.
  return Response::data({{"batches", batchRows(ctx, "days < 0 AND ? IS NOT NULL", "days_ago", true)}});
}

Response writeOff(Ctx& ctx) {
  ctx.require("stock_adjustments.create");
  int64_t id = ctx.idParam();
  int64_t t = ctx.tenant();
  return ctx.write([&](db::Connection& c) {
    auto batch = resources::load(c, t, kBatches, id);
    if (!batch || (*batch)["deleted_at"].is_string()) fail(404, "Batch not found");
    double qty = util::numberOr(batch->value("quantity", json()), 0);
    // Write-off zeroes the quantity below, so a second write-off of the same batch stops here with
    // 422.
    if (!(qty > 0)) fail(422, "This batch has already been written off");
    auto item = resources::load(c, t, "master/items", batch->value("item_id", int64_t{0}));
    auto warehouse = resources::load(c, t, "master/warehouses", batch->value("warehouse_id", int64_t{0}));
    // The adjustment needs both the item and the warehouse records. If either is gone, the batch
    // is reported as not found.
    if (!item || !warehouse) fail(404, "Batch not found");
    (*item)["id"] = (*batch)["item_id"];
    (*warehouse)["id"] = (*batch)["warehouse_id"];
    // Books a stock-out of the whole batch quantity in the item's base unit as an OTHER
    // adjustment. The adjustment id returned is kept on the batch.
    json adjustment =
        bookAdjustment(ctx.app, c, t, ctx.principal().userId, *item, *warehouse, item->value("base_unit_id", json()), -qty,
                       "OTHER", "Expired batch " + text(batch->value("batch_number", json())) + " written off");
    (*batch)["quantity"] = 0;
    (*batch)["written_off_at"] = ctx.app.stamp();
    (*batch)["write_off_adjustment_id"] = adjustment["id"];
    resources::save(ctx.app, c, t, kBatches, id, *batch);
    ctx.app.bump(t, kBatches);
    return Response::data(*batch);
  });
}

}  // namespace

// Runs after an item is written. Each batch row under the item's warehouse_items is matched by
// warehouse and batch number to a live batch record, which is then inserted or updated. The shown
// code never deletes a batch record.
void syncBatches(App& app, db::Connection& c, int64_t tenant, const json& item) {
  int64_t itemId = item["id"].get<int64_t>();
  std::map<std::tuple<int64_t, std::string>, std::pair<int64_t, json>> held;
  auto st = c.prepare(
      "SELECT id, body FROM records WHERE tenant_id=? AND resource=? AND deleted_at IS NULL AND "
      "CAST(json_extract(body,'$.item_id') AS INTEGER)=?");
  st.binds(tenant, std::string(kBatches), itemId);
  while (st.step()) {
    json b = json::parse(st.getView(1));
    // If two live records share a warehouse and number, the later-read one wins the slot.
    held[{b.value("warehouse_id", int64_t{0}), text(b.value("batch_number", json()))}] = {st.getInt(0), b};
  }
  bool changed = false;
  for (const auto& w : item.value("warehouse_items", json::array())) {
    auto wid = util::intOrNull(w.value("warehouse_id", json()));
    if (!wid) continue;
    for (const auto& b : w.value("batches", json::array())) {
      std::string number = text(b.value("batch_number", json())), expiry = text(b.value("expiry_date", json()));
      // A row with neither a number nor an expiry is not a batch and is skipped.
      if (number.empty() && expiry.empty()) continue;
      json body = {{"item_id", itemId},      {"item_name", item.value("name", json())},
                   {"warehouse_id", *wid},   {"warehouse", w.value("warehouse", json())},
                   {"batch_number", number}, {"manufacturing_date", text(b.value("manufacturing_date", json()))},
                   {"expiry_date", expiry},  {"quantity", util::numberOr(b.value("quantity", json()), 0)}};
      // A renamed batch number fails to match, so a new record is inserted and the old one is left
      // as it was.
      auto found = held.find({*wid, number});
      if (found == held.end()) {
        resources::insert(app, c, tenant, kBatches, body);
        changed = true;
      } else if (!found->second.second.contains("written_off_at")) {
        json now = found->second.second;
        // Merging over the stored body keeps fields the item does not carry, such as
        // written_off_at. The record is saved only when something actually differs.
        for (auto& [k, v] : body.items()) now[k] = v;
        if (now != found->second.second) {
          resources::save(app, c, tenant, kBatches, found->second.first, now);
          changed = true;
        }
      }
    }
  }
  if (changed) app.bump(tenant, kBatches);
}

void declareBatchFamily() {
  resources::declare({.name = kBatches, .permission = "stock", .dated = true, .columns = [](const json& b) {
                        resources::Columns col;
                        // The expiry date serves as the record's document date.
                        col.docDate = util::textOr(b.value("expiry_date", json()), "");
                        return col;
                      }});
}

void registerBatchRoutes(App& app) {
  app.router.get(std::string(kBatches) + "/expiring-soon", expiring);
  app.router.get(std::string(kBatches) + "/expired", expired);
  app.router.post(std::string(kBatches) + "/:id/write-off", writeOff);
}

}  // namespace tulvar::items
