// Stock transfers between warehouses: one record, two legs per line in the stock ledger under one
// reference. Goods leave the source at the item's average cost and arrive with that same value,
// so the item's stock account does not change and no journal entry is needed.
#include <map>

#include "books/money.h"
#include "items/items.h"
#include "resources/engine.h"
#include "settings/settings.h"
#include "stock/stock.h"

namespace tulvar::items {

namespace {

// Creates and lists stock transfers. create validates the body, then inside one write checks that
// both warehouses and every item are live and converts each line to base thousandths using the
// unit's conversion rate. Unless negative stock is allowed, it also compares each item's summed
// quantity with what the source warehouse holds. storeTransfer then inserts the record and posts
// its ledger legs, and the ledger is flushed before the stored record is reloaded for the answer.
// list flattens every live transfer into one row per line, looking up each warehouse name once per
// request.
constexpr const char* kTransfers = "master/inventory/transfers";

json named(db::Connection& c, int64_t tenant, const std::string& resource, int64_t id) {
  auto rec = resources::load(c, tenant, resource, id);
  // Always answers an object carrying the id. The name is null when the record does not load.
  return {{"id", id}, {"name", rec ? rec->value("name", json()) : json()}};
}

// Base units in one of the item's units (1 for the base unit or an unknown one).
double conversionOf(const json& item, const json& unitId) {
  // The null check keeps a unit entry without a unit_id from matching a line that gave no unit. A
  // missing, zero or negative rate counts as 1.
  for (const auto& u : item.value("units", json::array()))
    if (u.value("unit_id", json()) == unitId && !unitId.is_null()) {
      double r = util::numberOr(u.value("conversion_rate", json()), 1);
      return r > 0 ? r : 1;
    }
  return 1;
}

json unitOf(const json& item, const json& unitId) {
  for (const auto& u : item.value("units", json::array()))
    if (u.value("unit_id", json()) == unitId && u["unit"].is_object()) return u["unit"];
  // Used when no unit entry with an object unit matches, including when the line gave no unit.
  return item.value("base_unit", json());
}

}  // namespace

int64_t storeTransfer(App& app, db::Connection& c, int64_t t, std::optional<int64_t> userId, const json& stored,
                      stock::Ledger& ledger) {
  // The record is inserted first because its id forms the TRF reference that both ledger legs
  // share.
  int64_t id = resources::insert(app, c, t, kTransfers, stored, userId);
  int64_t from = stored["from_warehouse_id"], to = stored["to_warehouse_id"];
  stock::Ref ref{kTransfers, id, "TRF-" + std::to_string(id), stored["date"].get<std::string>()};
  for (const auto& line : stored["items"]) {
    int64_t itemId = line["item_id"];
    // base_quantity is stored as a plain quantity, so it is turned back into thousandths for the
    // ledger.
    int64_t base = money::toMilli(util::numberOr(line["base_quantity"], 0));
    // The source leg must go first. Its returned value, negated, is handed to the destination leg,
    // so both legs carry one amount with opposite signs.
    int64_t value = ledger.move(itemId, from, -base, "transfer", ref);
    ledger.move(itemId, to, base, "transfer", ref, -value);
  }
  return id;
}

namespace {

Response create(Ctx& ctx) {
  ctx.require("stock_transfers.create");
  const json& b = ctx.body();
  FieldErrors errs;
  auto from = util::intOrNull(b.value("from_warehouse_id", json()));
  auto to = util::intOrNull(b.value("to_warehouse_id", json()));
  std::string date = util::textOr(b.value("date", json()), "");
  if (!from) errs.add("from_warehouse_id", "Source warehouse is required");
  if (!to) errs.add("to_warehouse_id", "Destination warehouse is required");
  // Equality is checked only when both ids parsed, so a missing id reports just its own error.
  if (from && to && *from == *to) errs.add("to_warehouse_id", "Source and destination warehouses must be different");
  if (!util::isIsoDate(date)) errs.add("date", "Transfer date is required");
  const json lines = b.value("items", json());
  if (!lines.is_array() || lines.empty()) errs.add("items", "At least one item is required");
  // Line checks still run when items is missing or is not an array, so all field errors are raised
  // together. The is_array guard keeps the loop from indexing a non-array.
  for (size_t i = 0; lines.is_array() && i < lines.size(); ++i) {
    std::string at = "items." + std::to_string(i) + ".";
    if (!util::intOrNull(lines[i].value("item_id", json()))) errs.add(at + "item_id", "Item is required");
    // A quantity that is not a number counts as 0 and fails here.
    if (!(util::numberOr(lines[i].value("quantity", json()), 0) > 0))
      errs.add(at + "quantity", "Quantity must be greater than 0");
  }
  errs.raiseIfAny();
  auto r = ctx.write([&](db::Connection& c) {
    int64_t t = ctx.tenant();
    // Loading happens inside the write, so the checks and the insert see the same state. The first
    // missing or deleted warehouse fails, named by its own field.
    for (int64_t w : {*from, *to}) {
      auto wh = resources::load(c, t, "master/warehouses", w);
      if (!wh || (*wh)["deleted_at"].is_string())
        failFields({{w == *from ? "from_warehouse_id" : "to_warehouse_id", {"Warehouse not found"}}});
    }
    // Only a literal true enables negative stock. Missing settings or any other value keep the
    // stock check.
    bool negativeAllowed = settings::get(c, t, "inventory").value("allow_negative_stock", false) == true;
    json stored = {{"from_warehouse_id", *from}, {"to_warehouse_id", *to}, {"date", date}, {"items", json::array()}};
    // For example, two lines of 3 and 5 of the same item in its base unit add up to 8000 before
    // the stock check.
    std::map<int64_t, int64_t> wanted;  // base thousandths per item, over all its lines
    // emplace keeps the earliest index, so an over-limit error points at the item's first line.
    std::map<int64_t, size_t> firstLine;
    for (size_t i = 0; i < lines.size(); ++i) {
      int64_t itemId = *util::intOrNull(lines[i]["item_id"]);
      auto item = resources::load(c, t, "master/items", itemId);
      if (!item || (*item)["deleted_at"].is_string())
        failFields({{"items." + std::to_string(i) + ".item_id", {"Item not found"}}});
      const json unitId = lines[i].value("unit_id", json());
      double qty = util::numberOr(lines[i]["quantity"], 0);
      int64_t base = stock::baseQty(qty, conversionOf(*item, unitId));
      wanted[itemId] += base;
      firstLine.emplace(itemId, i);
      json unit = unitOf(*item, unitId);
      stored["items"].push_back({{"item_id", itemId},
                                 {"item_name", item->value("name", json())},
                                 {"sku", item->value("sku", json())},
                                 {"unit_id", unitId},
                                 {"unit_name", unit.is_object() ? unit.value("name", json()) : json()},
                                 {"quantity", qty},
                                 {"base_quantity", money::quantity(base)}});
    }
    if (!negativeAllowed) {
      for (const auto& [itemId, base] : wanted)
        if (base > stock::heldIn(c, t, itemId, *from))
          failFields({{"items." + std::to_string(firstLine[itemId]) + ".quantity", {"Total quantity exceeds available stock"}}});
    }
    stock::Ledger ledger(ctx.app, c, t);
    int64_t id = storeTransfer(ctx.app, c, t, ctx.principal().userId, stored, ledger);
    ctx.created(id);
    // Called after storeTransfer, inside the same write, and before the record is reloaded for the
    // answer.
    ledger.flush();
    json answer = *resources::load(c, t, kTransfers, id);
    // The reference number is derived from the id and added to the answer only. It is not stored
    // in the record.
    answer["reference_number"] = "TRF-" + std::to_string(id);
    return Response::data(answer, 201);
  });
  // Runs after the write returns, so it is not reached when the write throws.
  ctx.app.bump(ctx.tenant(), kTransfers);
  return r;
}

// One row per line, newest first, as the stock screen lists them.
Response list(Ctx& ctx) {
  ctx.require("stock.view");
  auto lease = ctx.app.db.reader();
  auto& c = *lease;
  int64_t t = ctx.tenant();
  auto st = c.prepare(
      "SELECT body FROM records WHERE tenant_id=? AND resource=? AND deleted_at IS NULL ORDER BY doc_date DESC, id DESC");
  st.binds(t, std::string(kTransfers));
  std::map<int64_t, json> warehouses;
  // Caches name lookups so a warehouse used by many lines is loaded once per request. The returned
  // reference stays valid because std::map does not move its nodes on insert.
  auto warehouse = [&](int64_t id) -> const json& {
    if (!warehouses.count(id)) warehouses[id] = named(c, t, "master/warehouses", id);
    return warehouses[id];
  };
  json rows = json::array();
  while (st.step()) {
    json doc = json::parse(st.getText(0), nullptr, false);
    for (const auto& line : doc.value("items", json::array())) {
      rows.push_back({{"id", doc["id"]},
                      {"reference_number", "TRF-" + std::to_string(doc["id"].get<int64_t>())},
                      {"date", doc["date"]},
                      {"item_id", line["item_id"]},
                      {"item_name", line["item_name"]},
                      {"sku", line.value("sku", json())},
                      {"from_warehouse", warehouse(doc["from_warehouse_id"].get<int64_t>())},
                      {"to_warehouse", warehouse(doc["to_warehouse_id"].get<int64_t>())},
                      {"quantity", line["quantity"]},
                      {"unit_name", line.value("unit_name", json())}});
    }
  }
  return Response::data({{"transfers", rows}});
}

}  // namespace

void declareTransferFamily() {
  // The record's document date is taken from the body's date, and is empty when missing.
  resources::declare({.name = kTransfers, .permission = "stock_transfers", .dated = true, .columns = [](const json& b) {
                        resources::Columns col;
                        col.docDate = util::textOr(b.value("date", json()), "");
                        return col;
                      }});
}

void registerTransferRoutes(App& app) {
  app.router.get(kTransfers, list);
  app.router.post(kTransfers, create);
}

}  // namespace tulvar::items
