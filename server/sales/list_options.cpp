// Filter choices of the sales document lists: customers, warehouses, payment accounts and the
// users who create documents, as "<list>/options". Customers carry their state (the editor's tax
// split reads it).
#include "sales/list_options.h"

#include "resources/engine.h"

namespace tulvar {

namespace {

// Returns up to 500 live records of one resource for the tenant, ordered by the stored search
// column and then id; extraWhere is appended to the WHERE clause as given. A null name becomes "".
// type is added only when withType is set. Rows of master/parties always get state_code, which is
// null when the body has none.
json named(db::Connection& c, int64_t tenant, const std::string& resource, const std::string& extraWhere, bool withType) {
  auto st = c.prepare(
      "SELECT id, json_extract(body, '$.name'), json_extract(body, '$.type'), json_extract(body, '$.state_code') FROM records "
      "WHERE tenant_id=? AND "
      "resource=? AND deleted_at IS NULL" +
      extraWhere + " ORDER BY search, id LIMIT 500");
  st.binds(tenant, resource);
  json out = json::array();
  while (st.step()) {
    json row = {{"id", st.getInt(0)}, {"name", st.isNull(1) ? "" : st.getText(1)}};
    if (withType) row["type"] = st.isNull(2) ? json(nullptr) : json(st.getText(2));
    if (resource == "master/parties") row["state_code"] = st.isNull(3) ? json(nullptr) : json(st.getText(3));
    out.push_back(std::move(row));
  }
  return out;
}

// Serves a sales list's options from one reader lease after checking that list's own view
// permission. Customers are parties flagged is_customer, payment methods carry their type, and
// users are the tenant's unsuspended ones, ordered by name.
Response options(Ctx& ctx, const std::string& permission) {
  ctx.require(permission + ".view");
  auto lease = ctx.app.db.reader();
  db::Connection& c = *lease;
  int64_t tenant = ctx.tenant();
  json users = json::array();
  auto st = c.prepare("SELECT id, name FROM users WHERE tenant_id=? AND is_suspended=0 ORDER BY name, id");
  st.binds(tenant);
  while (st.step()) users.push_back({{"id", st.getInt(0)}, {"name", st.getText(1)}});
  return Response::data({{"customers", named(c, tenant, "master/parties", " AND json_extract(body, '$.is_customer') = 1", false)},
                         {"warehouses", named(c, tenant, "master/warehouses", "", false)},
                         {"payment_methods", named(c, tenant, "master/payment-methods", "", true)},
                         {"users", users}});
}

}  // namespace

void registerListOptionRoutes(App& app) {
  const std::pair<const char*, const char*> lists[] = {
      {"sales/invoices", "sales_invoices"}, {"sales/payment-receipts", "payment_receipts"},
      {"sales/returns", "sales_returns"},   {"sales/credit-notes", "credit_notes"},
      {"sales/quotations", "quotations"},   {"sales/orders", "sales_orders"}};
  for (const auto& [path, permission] : lists) {
    std::string perm = permission;
    // perm is a copy captured by value, so each route keeps its own permission after the loop
    // moves on; sales/orders/options checks sales_orders.view.
    app.router.get(std::string(path) + "/options", [perm](Ctx& ctx) { return options(ctx, perm); });
  }
}

}  // namespace tulvar
