// What the point of sale asks besides its own invoices and items: stock of one warehouse (a
// phone's walk-in history is server/parties' "phone-info"; shifts live in shifts.cpp).
#include "sales/counter.h"

#include "books/money.h"
#include "resources/engine.h"

namespace tulvar {

namespace {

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

}  // namespace

void registerCounterRoutes(App& app) {
  auto& r = app.router;
  r.get("master/inventory/warehouse-items/warehouses/:id", warehouseItems);
}

}  // namespace tulvar
