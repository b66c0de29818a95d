// What the point of sale asks besides its own invoices and items: stock of one warehouse, a
// phone's walk-in history and the operator's shift context.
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

Response warehouseItems(Ctx& ctx) {
  ctx.require("pos.view");
  int64_t warehouse = ctx.idParam();
  auto lease = ctx.app.db.reader();
  auto st = lease->prepare("SELECT item_id, qty FROM stock WHERE tenant_id=? AND warehouse_id=? ORDER BY item_id");
  st.binds(ctx.tenant(), warehouse);
  json rows = json::array();
  while (st.step()) {
    rows.push_back({{"item_id", st.getInt(0)}, {"current_stock", money::quantity(st.getInt(1))}});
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

// No shift roster is kept yet: nothing is enforced, and the answer says who could bypass it.
Response context(Ctx& ctx) {
  ctx.require("pos.view");
  bool bypass = ctx.principal().isOwner || ctx.can("pos.shift_manage");
  return Response::data(
      {{"schedule", {{"enforced", false}, {"can_bypass", bypass}, {"current_window", nullptr}}}, {"active_shift", nullptr}});
}

}  // namespace

void registerCounterRoutes(App& app) {
  auto& r = app.router;
  r.get("master/inventory/warehouse-items/warehouses/:id", warehouseItems);
  r.get("master/parties/phone-info", phoneInfo);
  r.get("sales/pos/context", context);
}

}  // namespace tulvar
