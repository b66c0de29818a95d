// Declarations of the record families and their generic routes.
#include "accounts/accounts.h"
#include "books/books.h"
#include "deliveries/deliveries.h"
#include "imports/imports.h"
#include "items/items.h"
#include "parties/parties.h"
#include "resources/engine.h"
#include "resources/masters.h"
#include "sales/creditnotes.h"
#include "sales/orders.h"
#include "sales/quotations.h"
#include "sales/returns.h"
#include "sales/shifts.h"

namespace tulvar {

namespace {

using resources::Columns;
using resources::Family;

// Answers key `a` read as an integer. When `a` is absent or cannot be read as one, the `fallback`
// key is tried. Its value may itself be unreadable, which gives nothing.
std::optional<int64_t> idField(const json& b, const char* a, const char* fallback = nullptr) {
  if (b.contains(a)) {
    if (auto v = util::intOrNull(b[a])) return v;
  }
  if (fallback && b.contains(fallback)) return util::intOrNull(b[fallback]);
  return std::nullopt;
}

// Only JSON strings count. A number or boolean stored under the key gives nothing, not its text.
std::optional<std::string> textField(const json& b, const char* key) {
  if (b.contains(key) && b[key].is_string()) return b[key].get<std::string>();
  return std::nullopt;
}

// Strings are accepted as well as numbers. The NaN default is how an unreadable value, such as
// "abc", is told apart from a real number. Such a value becomes nothing rather than zero.
std::optional<double> numField(const json& b, const char* key) {
  if (b.contains(key) && (b[key].is_number() || b[key].is_string())) {
    double d = util::numberOr(b[key], std::nan(""));
    if (!std::isnan(d)) return d;
  }
  return std::nullopt;
}

// Empty parts are skipped, so no double spaces appear. For example, {"INV-7", "", "98100"} becomes
// "inv-7 98100".
std::string joinLower(std::initializer_list<std::string> parts) {
  std::string s;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!s.empty()) s.push_back(' ');
    s += p;
  }
  return util::lower(s);
}

// Builds the queried columns shared by invoice-like documents. The party id comes from `partyKey`,
// falling back to "party_id". The party name comes from the nested object's "name", else from
// "customer_name". The search text is the document number, the party name and the customer phone,
// joined and lowercased.
Columns documentColumns(const json& b, const char* partyKey, const char* partyName) {
  Columns c;
  c.docDate = textField(b, "invoice_date");
  c.partyId = idField(b, partyKey, "party_id");
  c.warehouseId = idField(b, "warehouse_id");
  c.status = textField(b, "status");
  c.amount = numField(b, "bill_amount");
  c.number = textField(b, "invoice_id");
  c.methodId = idField(b, "payment_method_id");
  std::string party;
  if (b.contains(partyName) && b[partyName].is_object()) party = util::textOr(b[partyName].value("name", json()), "");
  if (party.empty()) party = util::textOr(b.value("customer_name", json()), "");
  c.search = joinLower({c.number.value_or(""), party, util::textOr(b.value("customer_phone", json()), "")});
  return c;
}

// Status is set only when "is_active" is a real boolean. Any other value leaves it empty, so
// status filters never match the record. The search text joins the given keys in order,
// lowercased.
Columns activeColumns(const json& b, std::initializer_list<std::string> searchable) {
  Columns c;
  if (b.contains("is_active") && b["is_active"].is_boolean()) c.status = b["is_active"].get<bool>() ? "active" : "inactive";
  std::string s;
  for (const auto& key : searchable) {
    std::string v = util::textOr(b.value(key, json()), "");
    if (!v.empty()) s += (s.empty() ? "" : " ") + v;
  }
  c.search = util::lower(s);
  return c;
}

// The first ten characters of the app's stamp.
std::string today(App& app) { return app.stamp().substr(0, 10); }

// A null `before` means a create, so every key counts as changed and the first write always posts.
// A key missing on both sides compares as equal nulls.
bool changed(const json& before, const json& after, const char* key) {
  return before.is_null() || before.value(key, json()) != after.value(key, json());
}

// Must run before any `resources::family` lookup, because the route registration below
// dereferences the pointer those lookups answer.
void declareFamilies() {
  resources::declare({.name = "sales/invoices",
                      .permission = "sales_invoices",
                      .dated = true,
                      .aggregate = true,
                      .partyKeys = {"customer_ids", "party_ids", "customer_id"},
                      .textListKeys = {{"delivery_status", "$.delivery_status"}, {"dispatch_type", "$.dispatch_type"}},
                      .columns = [](const json& b) { return documentColumns(b, "customer_id", "customer"); }});
  resources::declare({.name = "sales/pos-invoices",
                      .permission = "pos",
                      .dated = true,
                      .aggregate = true,
                      .partyKeys = {"customer_ids", "customer_id"},
                      .columns = [](const json& b) { return documentColumns(b, "customer_id", "customer"); },
                      .createdAnswer =
                          [](const json& b) {
                            // A resent keyed POS create gets only these three fields, rebuilt from
                            // the stored record, rather than the whole record.
                            return json{{"id", b["id"]}, {"invoice_id", b["invoice_id"]}, {"bill_amount", b["bill_amount"]}};
                          }});
  returns::declareFamily();
  quotations::declareFamily();
  orders::declareFamily();
  resources::declare({.name = "purchase/invoices",
                      .permission = "purchase_invoices",
                      .dated = true,
                      .aggregate = true,
                      .partyKeys = {"vendor_ids", "party_ids", "vendor_id"},
                      .columns = [](const json& b) { return documentColumns(b, "vendor_id", "vendor"); }});
  // The id-list conditions cast the JSON value to INTEGER. Ids stored as text, such as "3", still
  // match the numeric list.
  resources::declare(
      {.name = "master/parties",
       .permission = "parties",
       .writable = true,
       .flags = {{"is_customer", "$.is_customer"}, {"is_vendor", "$.is_vendor"}},
       .containsKeys = {{"phone", "$.phone"}, {"territory", "$.territory"}, {"area", "$.area"}, {"city", "$.city"}},
       .textListKeys = {{"state", "$.state"}},
       .idLists = {{"route_ids", "CAST(json_extract(body, '$.route_id') AS INTEGER) IN (%s)"},
                   {"price_category_ids", "CAST(json_extract(body, '$.price_category_id') AS INTEGER) IN (%s)"}},
       .columns =
           [](const json& b) {
             return activeColumns(b, {"name", "phone", "gstin", "email", "city"});
           },
       .validate = parties::validate,
       .inUse = parties::inUse,
       .owned = {"balance"},
       .written =
           [](App& app, db::Connection& c, int64_t tenant, const json& before, const json& after) {
             // The posting is flushed even when the opening balance did not change. Any postings
             // it holds land inside the caller's write transaction.
             books::Posting posting(app, c, tenant);
             if (changed(before, after, "opening_balance")) posting.postPartyOpening(after, today(app));
             posting.flush();
           }});
  items::declareItemFamily();
  resources::declare({.name = "master/payment-methods",
                      .permission = "payment_methods",
                      .writable = true,
                      .columns = [](const json& b) { return activeColumns(b, {"name"}); },
                      .validate = accounts::validate,
                      .inUse = accounts::inUse,
                      .owned = {"balance", "receivable", "payable", "is_system", "has_transactions", "default_contexts"},
                      .written = accounts::written,
                      .deletable =
                          [](const json& b) {
                            // The family also owns "is_system", so a client can never set it on
                            // create or alter it on update.
                            if (b.value("is_system", false)) fail(422, "System accounts cannot be deleted.", "system_account");
                          },
                      .shown = accounts::describe});
  accounts::declareFamilies();
  resources::declareMasterFamilies();
  shifts::declareFamilies();
  creditnotes::declareFamily();
  deliveries::declareFamily();
}

// An empty permission lets any signed-in user view.
void requireView(Ctx& ctx, const Family& f) {
  if (!f.permission.empty()) ctx.require(f.permission + ".view");
}

// A family's single write permission replaces all three action-specific ones. Otherwise `action`
// (".create", ".edit", ".delete") is appended to the family's prefix.
void requireWrite(Ctx& ctx, const Family& f, const char* action) {
  if (!f.writePermission.empty()) {
    ctx.require(f.writePermission);
  } else if (!f.permission.empty()) {
    ctx.require(f.permission + action);
  }
}

// Takes the body by value and adds the family's extra figures to that copy before it is answered.
json answered(db::Connection& c, int64_t tenant, const Family& f, json body) {
  if (f.shown) f.shown(c, tenant, body);
  return body;
}

// The handlers capture only the name and look the family up on each request. Every route therefore
// depends on the family staying declared under that name.
void registerFamily(App& app, const Family& f) {
  std::string name = f.name;
  // The paged envelope is produced as text, so adding figures means parsing it, running `shown` on
  // each row under data.data, and answering it again.
  app.router.get(name, [name](Ctx& ctx) {
    const Family* fam = resources::family(name);
    requireView(ctx, *fam);
    Response r = resources::list(ctx, name);
    if (!fam->shown) return r;
    json page = json::parse(r.body);
    auto lease = ctx.app.db.reader();
    for (auto& row : page["data"]["data"]) fam->shown(*lease, ctx.tenant(), row);
    return Response::json(page);
  });
  // A missing record answers 404. Extra figures are read on the same reader lease as the record.
  app.router.get(name + "/:id", [name](Ctx& ctx) {
    requireView(ctx, *resources::family(name));
    auto lease = ctx.app.db.reader();
    auto body = resources::load(*lease, ctx.tenant(), name, ctx.idParam());
    if (!body) fail(404, "Not found");
    const Family* fam = resources::family(name);
    if (fam->shown) fam->shown(*lease, ctx.tenant(), *body);
    return Response::data(*body);
  });
  // The checks run in a fixed order: locked, then in use, then deletable. They apply only to a
  // record that loads and is not yet deleted, but `softDelete` is called either way. Unposting
  // runs in the same transaction, so a failure rolls back both. Listeners are bumped only after
  // the write returns.
  app.router.del(name + "/:id", [name](Ctx& ctx) {
    const Family* fam = resources::family(name);
    requireWrite(ctx, *fam, ".delete");
    int64_t id = ctx.idParam();
    std::optional<std::string> remarks;
    // Remarks are taken only when sent as a string; any other type is ignored.
    if (ctx.body().contains("remarks") && ctx.body()["remarks"].is_string()) remarks = ctx.body()["remarks"].get<std::string>();
    auto r = ctx.write([&](db::Connection& c) {
      auto live = resources::load(c, ctx.tenant(), name, id);
      if (live && !(*live)["deleted_at"].is_string()) {
        if (fam->locked) {
          if (auto why = fam->locked(*live)) fail(422, *why, "locked");
        }
        if (fam->inUse) {
          if (auto why = fam->inUse(c, ctx.tenant(), id)) fail(422, *why, "in_use");
        }
        if (fam->deletable) fam->deletable(*live);
      }
      resources::softDelete(ctx.app, c, ctx.tenant(), name, id, remarks);
      // A deleted document's money and goods go back where they came from.
      if (books::postable(name)) {
        books::Posting posting(ctx.app, c, ctx.tenant());
        posting.unpostDocument(name, id);
        posting.flush();
      }
      return Response::data({{"id", id}, {"message", "Deleted."}});
    });
    ctx.app.bump(ctx.tenant(), name);
    return r;
  });
  // Families not marked writable get list, show and delete, but no POST or PUT.
  if (!f.writable) return;
  // Validation sees the body as sent, before "is_active" defaults to true and before owned fields
  // are dropped. The record is reloaded after `written`, so the 201 answer reflects anything that
  // hook stored.
  app.router.post(name, [name](Ctx& ctx) {
    const Family* fam = resources::family(name);
    requireWrite(ctx, *fam, ".create");
    json body = ctx.body();
    if (!body.is_object()) fail(422, "The request body must be a JSON object.");
    FieldErrors errs;
    if (fam->validate) fam->validate(body, errs);
    errs.raiseIfAny();
    if (!body.contains("is_active")) body["is_active"] = true;
    // Who made the record is the server's to say, never the sender's.
    body["created_by_name"] = ctx.principal().name;
    for (const auto& key : fam->owned) body.erase(key);
    if (name == "master/parties") parties::openingFromForm(body);
    auto r = ctx.write([&](db::Connection& c) {
      int64_t id = resources::insert(ctx.app, c, ctx.tenant(), name, body, ctx.principal().userId);
      ctx.created(id);
      if (fam->written) fam->written(ctx.app, c, ctx.tenant(), nullptr, *resources::load(c, ctx.tenant(), name, id));
      return Response::data(answered(c, ctx.tenant(), *fam, *resources::load(c, ctx.tenant(), name, id)), 201);
    });
    ctx.app.bump(ctx.tenant(), name);
    return r;
  });
  // `before` is copied before the patch is merged, so `written` can compare old and new values,
  // such as the opening balance. Validation runs on the merged record, not on the patch alone.
  app.router.put(name + "/:id", [name](Ctx& ctx) {
    const Family* fam = resources::family(name);
    requireWrite(ctx, *fam, ".edit");
    int64_t id = ctx.idParam();
    const json& patch = ctx.body();
    if (!patch.is_object()) fail(422, "The request body must be a JSON object.");
    auto r = ctx.write([&](db::Connection& c) {
      auto body = resources::load(c, ctx.tenant(), name, id);
      if (!body || (*body)["deleted_at"].is_string()) fail(404, "Not found");
      if (fam->locked) {
        if (auto why = fam->locked(*body)) fail(422, *why, "locked");
      }
      // Partial updates: only the members sent change; the server's own fields stay.
      json before = *body;
      // Stamps, the id, the creator's name and owned fields are skipped silently. Sending them is
      // not an error.
      for (const auto& [k, v] : patch.items()) {
        if (k == "id" || k == "created_at" || k == "updated_at" || k == "deleted_at" || k == "created_by_name") continue;
        if (std::find(fam->owned.begin(), fam->owned.end(), k) != fam->owned.end()) continue;
        (*body)[k] = v;
      }
      // Party opening fields are recomputed only when a balance field was sent. Otherwise the
      // stored opening stays as it is.
      if (name == "master/parties" && (patch.contains("balance_receivable") || patch.contains("balance_payable")))
        parties::openingFromForm(*body);
      FieldErrors errs;
      if (fam->validate) fam->validate(*body, errs);
      errs.raiseIfAny();
      resources::save(ctx.app, c, ctx.tenant(), name, id, *body);
      if (fam->written) fam->written(ctx.app, c, ctx.tenant(), before, *resources::load(c, ctx.tenant(), name, id));
      return Response::data(answered(c, ctx.tenant(), *fam, *resources::load(c, ctx.tenant(), name, id)));
    });
    ctx.app.bump(ctx.tenant(), name);
    return r;
  });
}

// The feed pages by the deletions table's own id. A client passes the last id it saw as
// updated_since_id and gets the next rows in ascending order.
Response deletionsFeed(Ctx& ctx) {
  int64_t perPage = 500;
  // An unreadable per_page falls back to 500. Values are clamped to 1..1000, so per_page=5000
  // reads 1000 rows and 0 reads 1.
  if (auto v = ctx.q("per_page")) perPage = std::clamp<int64_t>(util::intOrNull(json(*v)).value_or(500), 1, 1000);
  int64_t after = 0;
  if (auto v = ctx.q("updated_since_id")) after = util::intOrNull(json(*v)).value_or(0);
  auto lease = ctx.app.db.reader();
  auto st = lease->prepare(
      "SELECT id, resource, resource_id, deleted_at FROM deletions WHERE tenant_id=? AND id>? ORDER BY id LIMIT ?");
  st.binds(ctx.tenant(), after, perPage);
  json rows = json::array();
  while (st.step()) {
    rows.push_back(
        {{"id", st.getInt(0)}, {"resource", st.getText(1)}, {"resource_id", st.getInt(2)}, {"deleted_at", st.getText(3)}});
  }
  return Response::data(rows);
}

}  // namespace

// Families are declared before any route is registered, so every `family(name)` lookup below finds
// a declaration.
void registerResourceRoutes(App& app) {
  declareFamilies();
  items::registerItemRoutes(app);
  imports::registerRoutes(app);
  quotations::registerRoutes(app);
  orders::registerRoutes(app);
  deliveries::registerRoutes(app);
  for (const char* name : {"sales/invoices", "sales/returns", "sales/quotations", "sales/orders", "purchase/invoices",
                           "master/parties", "master/items", "master/payment-methods"}) {
    registerFamily(app, *resources::family(name));
  }
  // The fixed paths go first so "options" and "system-units" are never read as record ids.
  resources::registerMasterActions(app);
  parties::registerRoutes(app);
  accounts::registerRoutes(app);
  // Master families are registered after the master actions, parties and accounts routes, so their
  // fixed paths take precedence over ":id".
  for (const auto& name : resources::masterFamilyNames()) registerFamily(app, *resources::family(name));
  for (const char* name : {"admin/shift-templates", "admin/shift-assignments"}) registerFamily(app, *resources::family(name));
  app.router.get("sync/deletions", deletionsFeed);
}

}  // namespace tulvar
