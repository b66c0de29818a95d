// What the point of sale asks besides its own invoices and items: stock of one warehouse, a
// phone's walk-in history (shifts and the schedule context live in shifts.cpp).
#include <algorithm>

#include "books/money.h"
#include "resources/engine.h"
#include "sales/counter.h"

namespace tulvar {

namespace {

std::string trimmed(const std::string& s) {
  auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The items stocked in a warehouse (the counter and the stock screens), with their names.
Response warehouseItems(Ctx& ctx) {
  if (!ctx.can("stock.view")) ctx.require("pos.view");
  int64_t warehouse = ctx.idParam();
  auto lease = ctx.app.db.reader();
  auto st = lease->prepare(
      "SELECT s.item_id, s.qty, json_extract(r.body,'$.name'), json_extract(r.body,'$.sku') FROM stock s LEFT JOIN records r "
      "ON r.tenant_id=s.tenant_id AND r.resource='master/items' AND r.id=s.item_id WHERE s.tenant_id=? AND s.warehouse_id=? "
      "AND r.deleted_at IS NULL ORDER BY s.item_id");
  st.binds(ctx.tenant(), warehouse);
  json rows = json::array();
  while (st.step()) {
    rows.push_back({{"item_id", st.getInt(0)},
                    {"current_stock", money::quantity(st.getInt(1))},
                    {"item", {{"name", st.getText(2)}, {"sku", st.getText(3)}}}});
  }
  return Response::data({{"warehouse_id", warehouse}, {"warehouse_items", rows}});
}

// The names walk-ins have given with this phone on POS invoices, newest first.
Response phoneInfo(Ctx& ctx) {
  ctx.require("pos.view");
  std::string phone = trimmed(ctx.q("phone").value_or(""));
  json names = json::array();
  int count = 0;
  if (!phone.empty()) {
    auto lease = ctx.app.db.reader();
    auto st = lease->prepare(
        "SELECT body FROM records WHERE tenant_id=? AND resource='sales/pos-invoices' AND deleted_at IS NULL "
        "AND json_extract(body,'$.customer_id') IS NULL AND json_extract(body,'$.customer_phone')=? ORDER BY id DESC");
    st.binds(ctx.tenant(), phone);
    while (st.step()) {
      json inv = json::parse(st.getView(0));
      ++count;
      json name = inv.value("customer_name", json());
      if (name.is_string() && !name.get<std::string>().empty() && std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
    }
  }
  return Response::data({{"phone", phone}, {"walkin_names", names}, {"walkin_count", count}});
}

}  // namespace

void registerCounterRoutes(App& app) {
  auto& r = app.router;
  r.get("master/inventory/warehouse-items/warehouses/:id", warehouseItems);
  r.get("master/parties/phone-info", phoneInfo);
}

}  // namespace tulvar
