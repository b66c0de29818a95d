// Deliveries: the family's columns and list keys, raising one from a document, assignment and the
// status machine.
#include "deliveries/deliveries.h"

#include <algorithm>
#include <array>
#include <sstream>

#include "resources/engine.h"

namespace tulvar::deliveries {

namespace {

// A status's stored value paired with the label used in error messages; label() falls back to the
// raw value for anything not listed here.
struct Status {
  const char* value;
  const char* label;
};
// Nine statuses in machine order; counts() also uses this list to report a zero for every status
// that has no rows.
constexpr std::array<Status, 9> kStatuses{{{"pending", "Pending"},
                                           {"assigned", "Assigned"},
                                           {"packing", "Packing"},
                                           {"packed", "Packed"},
                                           {"dispatched", "Dispatched"},
                                           {"out_for_delivery", "Out for Delivery"},
                                           {"delivered", "Delivered"},
                                           {"failed", "Failed"},
                                           {"returned", "Returned"}}};

// One allowed move between two stored status values; moveKind() matches both ends with exact
// string comparison.
struct Step {
  const char *from, *to;
};
// Moves along the machine. A forward move stamps `<to>_at`. Assigned may skip packing straight to
// dispatched, dispatched may skip out_for_delivery, and failed may go back to assigned for a new
// attempt.
constexpr Step kForward[] = {{"pending", "assigned"},        {"assigned", "packing"},  {"assigned", "dispatched"},
                             {"packing", "packed"},          {"packed", "dispatched"}, {"dispatched", "out_for_delivery"},
                             {"dispatched", "delivered"},    {"dispatched", "failed"}, {"out_for_delivery", "delivered"},
                             {"out_for_delivery", "failed"}, {"failed", "returned"},   {"failed", "assigned"}};
// Undo moves, each one step back; a revert clears `<from>_at` instead of stamping. Delivered can
// only be undone to out_for_delivery, even when it came straight from dispatched.
constexpr Step kRevert[] = {{"packing", "assigned"},           {"packed", "packing"},
                            {"dispatched", "packed"},          {"out_for_delivery", "dispatched"},
                            {"delivered", "out_for_delivery"}, {"returned", "failed"}};

// The only values accepted as failed_reason on a forward move to failed; anything else, including
// a missing reason, is refused.
constexpr const char* kReasons[] = {"not_home", "wrong_address", "refused", "other"};

bool known(const std::string& s) {
  return std::any_of(kStatuses.begin(), kStatuses.end(), [&](const Status& x) { return s == x.value; });
}

// Answers the status itself when it is unknown, so messages still name what was asked for.
std::string label(const std::string& s) {
  for (const auto& x : kStatuses)
    if (s == x.value) return x.label;
  return s;
}

// Reads a field as text, with "" when it is missing; callers compare against "" instead of
// checking for null.
std::string text(const json& doc, const char* key) { return util::textOr(doc.value(key, json()), ""); }

// Answers "" unless `object` is a JSON object, so a null or missing party never throws while
// building search text.
std::string nested(const json& doc, const char* object, const char* key) {
  auto it = doc.find(object);
  return it != doc.end() && it->is_object() ? text(*it, key) : "";
}

// The progress a linked invoice or order shows: awaiting dispatch until the goods leave.
std::string sourceProgress(const std::string& status) {
  // Every status before dispatch shows the same way on the source. For example, packing →
  // "awaiting_dispatch", while out_for_delivery passes through unchanged.
  if (status == "pending" || status == "assigned" || status == "packing" || status == "packed") return "awaiting_dispatch";
  return status;
}

// An active user of the business, as {id, name}; 422 on `field` otherwise.
json agent(db::Connection& c, int64_t tenant, const json& id, const char* field) {
  // A missing or non-integer id is refused before any query runs.
  auto uid = util::intOrNull(id);
  if (!uid) failFields({{field, {"Choose an agent."}}});
  // Suspended users and users of other tenants both miss here and get the same "not an active
  // user" message.
  auto st = c.prepare("SELECT name FROM users WHERE id=? AND tenant_id=? AND is_suspended=0");
  st.binds(*uid, tenant);
  if (!st.step()) failFields({{field, {"The agent is not an active user of this business."}}});
  return {{"id", *uid}, {"name", st.getText(0)}};
}

// Soft-deleted rows (deleted_at is a string) answer 404 just like missing ones, so they can't be
// read or changed.
json loadLive(db::Connection& c, int64_t tenant, int64_t id) {
  auto d = resources::load(c, tenant, kFamily, id);
  if (!d || (*d)["deleted_at"].is_string()) fail(404, "Delivery not found.");
  return *d;
}

// Carries the delivery's progress onto the invoice and the order it is linked to. Answers the
// families written.
std::vector<std::string> mirror(App& app, db::Connection& c, int64_t tenant, const json& d, const std::string& stamp) {
  // Collected so that the caller can bump these families after the transaction has returned.
  std::vector<std::string> touched;
  std::string progress = sourceProgress(text(d, "status"));
  for (const auto& [family, key] :
       {std::pair<std::string, const char*>{"sales/invoices", "invoice_row_id"}, {"sales/orders", "order_row_id"}}) {
    // A delivery raised from an invoice has only invoice_row_id set, and order_row_id stays null
    // from raise(). The other pair is skipped here.
    auto id = util::intOrNull(d.value(key, json()));
    if (!id) continue;
    auto doc = resources::load(c, tenant, family, *id);
    // Skipping a source whose delivery_status already matches avoids a save, and a bump, when the
    // progress shown didn't change. Examples are packing → packed, both "awaiting_dispatch".
    if (!doc || (*doc)["deleted_at"].is_string() || text(*doc, "delivery_status") == progress) continue;
    (*doc)["delivery_status"] = progress;
    resources::save(app, c, tenant, family, *id, *doc, stamp);
    touched.push_back(family);
  }
  return touched;
}

// The deliveries family is bumped even when no source was touched.
void bumpAll(App& app, int64_t tenant, const std::vector<std::string>& families) {
  app.bump(tenant, kFamily);
  for (const auto& f : families) app.bump(tenant, f);
}

// Assigns (or reassigns) an agent; a pending delivery becomes assigned.
void assignTo(json& d, const json& who, const std::string& stamp) {
  d["assigned_to"] = who;
  d["assigned_to_user_id"] = who["id"];
  if (text(d, "status") == "pending") {
    d["status"] = "assigned";
    d["assigned_at"] = stamp;
  }
}

// Moves a delivery along its machine; throws 422 with the reason when the move is refused.
void moveTo(json& d, const std::string& to, const json& reason, const std::string& stamp) {
  // The checks run in this order: unknown target, same status, disallowed move, then the agent and
  // reason rules. The first failure decides the message.
  std::string from = text(d, "status");
  if (!known(to)) failFields({{"status", {"Unknown delivery status \"" + to + "\"."}}});
  if (from == to) fail(422, "The delivery is already " + label(to) + ".", "same_status");
  // For example, dispatched → packed is a Revert, while dispatched → assigned is None and gets
  // invalid_transition.
  Move kind = moveKind(from, to);
  if (kind == Move::None)
    fail(422, "A delivery cannot move from " + label(from) + " to " + label(to) + ".", "invalid_transition");
  // This applies to every arrival at assigned, whether it is the revert from packing or the retry
  // from failed.
  if (to == "assigned" && !d.value("assigned_to", json()).is_object())
    fail(422, "Assign an agent before moving the delivery to Assigned.", "no_agent");
  if (to == "failed" && kind == Move::Forward) {  // a revert to failed keeps the reason it failed for
    // Reads the caller's reason only on this forward move; on other moves `reason` is ignored.
    std::string r = util::textOr(reason, "");
    if (std::find(std::begin(kReasons), std::end(kReasons), r) == std::end(kReasons))
      failFields({{"failed_reason", {"Choose why the delivery failed."}}});
    d["failed_reason"] = r;
  }
  // Example: reverting packed → packing nulls packed_at and keeps packing_at from the earlier
  // forward step.
  if (kind == Move::Revert) {
    d[from + "_at"] = nullptr;  // the status left was never reached after all
  } else {
    d[to + "_at"] = stamp;
    if (from == "failed" && to == "assigned") d["failed_reason"] = nullptr;  // a new attempt
  }
  d["status"] = to;
}

// The list shape that store/online-orders answers with; per_page may be overwritten by the caller.
json emptyPage() {
  return {{"data", json::array()}, {"total", 0}, {"per_page", 10}, {"current_page", 1}, {"last_page", 1}, {"from", 0}, {"to", 0}};
}

// Empty pieces are dropped, so "3,,7," yields "3" and "7".
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string part;
  while (std::getline(ss, part, ','))
    if (!part.empty()) out.push_back(part);
  return out;
}

// Extra list filters added to resources::list through declareFamily; each Condition is an SQL
// fragment with its bound values.
std::vector<resources::Condition> listConditions(const Ctx& ctx) {
  std::vector<resources::Condition> out;
  if (auto v = ctx.q("assigned_to_user_id")) {
    // "unassigned" stands for deliveries without an agent, beside any agent ids.
    resources::Condition cond;
    std::string in, ids;
    bool none = false;
    // Example: "3,unassigned,7" sets none and leaves ids "3,7", which is handed on to
    // util::idList.
    for (const auto& part : split(*v)) {
      if (part == "unassigned") {
        none = true;
      } else {
        ids += (ids.empty() ? "" : ",") + part;
      }
    }
    // One placeholder per id that util::idList yields; if it yields 3 and 7, `in` becomes "?,?".
    for (int64_t id : util::idList(ids)) {
      in += in.empty() ? "?" : ",?";
      cond.values.emplace_back(id);
    }
    // The id is cast so that it compares as an integer against the bound int64 ids, whatever JSON
    // type it was stored with.
    std::string column = "CAST(json_extract(body, '$.assigned_to.id') AS INTEGER)";
    std::vector<std::string> parts;
    if (none) parts.push_back("json_extract(body, '$.assigned_to.id') IS NULL");
    if (!in.empty()) parts.push_back(column + " IN (" + in + ")");
    if (!parts.empty()) {
      // With both parts the fragment is "... IS NULL OR CAST(...) IN (?,?)"; when only one part
      // exists it stands alone. When neither exists, no condition is added.
      cond.sql = parts.size() == 2 ? parts[0] + " OR " + parts[1] : parts[0];
      out.push_back(std::move(cond));
    }
  }
  // resources::containsPattern builds the pattern; the ESCAPE clause says that backslash escapes
  // in it are literal.
  if (auto v = ctx.q("source_search")) out.push_back({"search LIKE ? ESCAPE '\\'", {resources::containsPattern(*v)}});
  for (const auto& [key, path] : {std::pair<const char*, const char*>{"order_present", "$.order_number"},
                                  {"challan_present", "$.challan_number"},
                                  {"invoice_present", "$.invoice_number"}}) {
    // Any value other than "present" or "empty", or a missing one, adds no condition for that key.
    auto v = ctx.q(key);
    // COALESCE makes a missing number count as empty, so "empty" matches both null and "".
    std::string value = "COALESCE(json_extract(body, '" + std::string(path) + "'), '')";
    if (v == "present") out.push_back({value + " <> ''", {}});
    if (v == "empty") out.push_back({value + " = ''", {}});
  }
  return out;
}

// `type` has already been checked by create(), so anything other than sales_invoice here means a
// sales order.
json readSource(db::Connection& c, int64_t tenant, const std::string& type, const json& id) {
  auto sid = util::intOrNull(id);
  if (!sid) failFields({{"source_id", {"Choose the document to deliver."}}});
  std::string family = type == "sales_invoice" ? "sales/invoices" : "sales/orders";
  auto doc = resources::load(c, tenant, family, *sid);
  if (!doc || (*doc)["deleted_at"].is_string()) failFields({{"source_id", {"The document was not found."}}});
  // Only invoices are refused as drafts, whether marked by status "draft" or by a true `draft`
  // flag.
  if (type == "sales_invoice" && (text(*doc, "status") == "draft" || doc->value("draft", false) == true))
    failFields({{"source_id", {"A draft invoice cannot be delivered; finalize it first."}}});
  return *doc;
}

// Body-shape checks run before ctx.write, so a malformed request never opens a write transaction.
Response create(Ctx& ctx) {
  ctx.require("deliveries.create");
  const json& body = ctx.body();
  if (!body.is_object()) fail(422, "The request body must be a JSON object.");
  std::string type = text(body, "source_type");
  if (type != "sales_invoice" && type != "sales_order")
    failFields({{"source_type", {"The source type must be \"sales_invoice\" or \"sales_order\"."}}});
  json mode = body.value("dispatch_mode", json());
  // dispatch_mode is optional: null or missing is stored as null.
  if (!mode.is_null() && mode != "own_fleet" && mode != "courier")
    failFields({{"dispatch_mode", {"The dispatch mode must be \"own_fleet\" or \"courier\"."}}});
  std::vector<std::string> touched;
  auto r = ctx.write([&](db::Connection& c) {
    int64_t tenant = ctx.tenant();
    json doc = readSource(c, tenant, type, body.value("source_id", json()));
    auto partyId = util::intOrNull(body.value("party_id", json()));
    if (!partyId) failFields({{"party_id", {"Choose the party to deliver to."}}});
    auto party = resources::load(c, tenant, "master/parties", *partyId);
    if (!party || (*party)["deleted_at"].is_string()) failFields({{"party_id", {"The party was not found."}}});
    // route stays null unless a route_id that reads as an integer is sent; a non-integer route_id
    // is ignored instead of refused.
    json route = nullptr;
    if (auto rid = util::intOrNull(body.value("route_id", json()))) {
      auto found = resources::load(c, tenant, "master/routes", *rid);
      if (!found || (*found)["deleted_at"].is_string()) failFields({{"route_id", {"The route was not found."}}});
      route = {{"id", *rid}, {"name", found->value("name", json())}};
    }
    json who = nullptr;
    // The status is not changed here, so raise() stores a delivery created with an agent as
    // pending.
    if (!body.value("assigned_to_user_id", json()).is_null())
      who = agent(c, tenant, body["assigned_to_user_id"], "assigned_to_user_id");

    bool invoice = type == "sales_invoice";
    // The source's display number (invoice_id or order_id), stored as null when it is empty.
    std::string number = text(doc, invoice ? "invoice_id" : "order_id");
    json d = {{"source_type", type},
              {"source_id", doc["id"]},
              {"source_display_id", number.empty() ? json(nullptr) : json(number)},
              {"party", {{"id", *partyId}, {"name", party->value("name", json())}, {"phone", party->value("phone", json())}}},
              {"route", route},
              {"dispatch_mode", mode},
              {"address", body.value("address", json())},
              {"notes", body.value("notes", json())},
              {"source_date", doc.value(invoice ? "invoice_date" : "order_date", json())},
              {"created_by", ctx.principal().userId},
              {"created_by_name", ctx.principal().name}};
    if (invoice) {
      d["invoice_row_id"] = doc["id"];
      d["invoice_number"] = d["source_display_id"];
    } else {
      d["order_row_id"] = doc["id"];
      d["order_number"] = d["source_display_id"];
    }
    if (!who.is_null()) {
      d["assigned_to"] = who;
      d["assigned_to_user_id"] = who["id"];
    }
    std::string stamp = ctx.app.stamp();
    // A store-pickup document goes out by delivery from now on.
    const char* fulfilment = invoice ? "dispatch_type" : "fulfillment_type";
    // The source document is saved only when its fulfilment field is not already "delivery", and
    // only then is its family marked as touched.
    if (text(doc, fulfilment) != "delivery") {
      doc[fulfilment] = "delivery";
      resources::save(ctx.app, c, tenant, invoice ? "sales/invoices" : "sales/orders", doc["id"].get<int64_t>(), doc, stamp);
      touched.push_back(invoice ? "sales/invoices" : "sales/orders");
    }
    // raise() fills the status timestamps and null keys and inserts the row; create and seedDemo
    // both read the new id from what it answers.
    json stored = raise(ctx.app, c, tenant, d, stamp);
    for (auto& f : mirror(ctx.app, c, tenant, stored, stamp)) touched.push_back(f);
    ctx.created(stored["id"].get<int64_t>());
    return Response::data(stored, 201);
  });
  // Runs after ctx.write has returned, so nothing is bumped when the transaction throws.
  bumpAll(ctx.app, ctx.tenant(), touched);
  return r;
}

// Runs `change` on one stored delivery in a write transaction and answers it as saved.
Response update(Ctx& ctx, const std::function<void(db::Connection&, json&, const std::string&)>& change) {
  // Shared by the assign, unassign and status routes; `change` may throw to abort the whole
  // transaction before anything is saved.
  std::vector<std::string> touched;
  auto r = ctx.write([&](db::Connection& c) {
    int64_t id = ctx.idParam();
    json d = loadLive(c, ctx.tenant(), id);
    std::string stamp = ctx.app.stamp();
    change(c, d, stamp);
    resources::save(ctx.app, c, ctx.tenant(), kFamily, id, d, stamp);
    // Assigned rather than appended, because only this single delivery is written.
    touched = mirror(ctx.app, c, ctx.tenant(), d, stamp);
    // Reloaded after saving, so the answer is the delivery as stored.
    return Response::data(*resources::load(c, ctx.tenant(), kFamily, id));
  });
  bumpAll(ctx.app, ctx.tenant(), touched);
  return r;
}

// Changes many deliveries in one transaction. An unknown agent fails the whole request, but an
// unknown or deleted delivery is only listed in `failed` and the others still change.
Response bulkAssign(Ctx& ctx) {
  ctx.require("deliveries.assign");
  const json& body = ctx.body();
  if (!body.is_object() || !body.value("delivery_ids", json()).is_array())
    failFields({{"delivery_ids", {"Choose the deliveries to assign."}}});
  std::vector<std::string> touched;
  auto r = ctx.write([&](db::Connection& c) {
    int64_t tenant = ctx.tenant();
    json who = agent(c, tenant, body.value("user_id", json()), "user_id");
    json assigned = json::array(), failed = json::array();
    std::string stamp = ctx.app.stamp();
    for (const auto& raw : body["delivery_ids"]) {
      auto id = util::intOrNull(raw);
      // A non-integer id skips the load and is reported as not found with its raw value.
      auto d = id ? resources::load(c, tenant, kFamily, *id) : std::nullopt;
      if (!d || (*d)["deleted_at"].is_string()) {
        failed.push_back({{"id", raw}, {"message", "Delivery not found."}});
        continue;
      }
      assignTo(*d, who, stamp);
      resources::save(ctx.app, c, tenant, kFamily, *id, *d, stamp);
      for (auto& f : mirror(ctx.app, c, tenant, *d, stamp)) touched.push_back(f);
      assigned.push_back(*id);
    }
    return Response::data({{"assigned", assigned}, {"failed", failed}});
  });
  bumpAll(ctx.app, ctx.tenant(), touched);
  return r;
}

// Counts live deliveries per stored status column, optionally for one source_type, which is bound
// as the third parameter.
Response counts(Ctx& ctx) {
  ctx.require("deliveries.view");
  auto lease = ctx.app.db.reader();
  std::string sql = "SELECT status, COUNT(*) FROM records WHERE tenant_id=? AND resource=? AND deleted_at IS NULL";
  auto type = ctx.q("source_type");
  if (type) sql += " AND json_extract(body, '$.source_type') = ?";
  auto st = lease->prepare(sql + " GROUP BY status");
  st.binds(ctx.tenant(), std::string(kFamily));
  if (type) st.bind(3, *type);
  json out = json::object();
  // Every known status starts at 0, so statuses with no rows still appear; a status not in
  // kStatuses gets its own key from the query.
  for (const auto& s : kStatuses) out[s.value] = 0;
  int64_t total = 0;
  while (st.step()) {
    // Rows with a null status are skipped, and they are not added to total either.
    if (st.isNull(0)) continue;
    out[st.getText(0)] = st.getInt(1);
    total += st.getInt(1);
  }
  out["total"] = total;
  return Response::data(out);
}

Response options(Ctx& ctx) {
  // The delivery drawer and the dispatch dialogs read it as well as the Deliveries screen.
  if (!ctx.can("deliveries.view") && !ctx.can("deliveries.create") && !ctx.can("delivery_challans.create"))
    ctx.require("deliveries.view");
  auto lease = ctx.app.db.reader();
  json users = json::array(), routes = json::array();
  // Only active users of this tenant are offered as agents, matching what agent() accepts.
  auto st = lease->prepare("SELECT id, name FROM users WHERE tenant_id=? AND is_suspended=0 ORDER BY name, id");
  st.binds(ctx.tenant());
  while (st.step()) users.push_back({{"id", st.getInt(0)}, {"name", st.getText(1)}});
  auto rt = lease->prepare(
      "SELECT id, json_extract(body, '$.name') FROM records WHERE tenant_id=? AND resource='master/routes' AND deleted_at IS "
      "NULL ORDER BY search, id LIMIT 500");
  // A route without a name is answered with "" rather than null.
  rt.binds(ctx.tenant());
  while (rt.step()) routes.push_back({{"id", rt.getInt(0)}, {"name", rt.isNull(1) ? "" : rt.getText(1)}});
  return Response::data({{"users", users}, {"routes", routes}});
}

}  // namespace

// Forward is checked first; no pair appears in both tables, so the order only affects speed.
Move moveKind(const std::string& from, const std::string& to) {
  for (const auto& s : kForward)
    if (from == s.from && to == s.to) return Move::Forward;
  for (const auto& s : kRevert)
    if (from == s.from && to == s.to) return Move::Revert;
  return Move::None;
}

json raise(App& app, db::Connection& c, int64_t tenant, json d, const std::string& stamp) {
  // An empty stamp means "now", taken from the app.
  std::string now = stamp.empty() ? app.stamp() : stamp;
  // A missing or non-string status defaults to pending; a string that isn't a known status is
  // refused with 422.
  if (!d.contains("status") || !d["status"].is_string()) d["status"] = "pending";
  std::string status = d["status"];
  if (!known(status)) fail(422, "Unknown delivery status \"" + status + "\".");
  // Each status except pending gets a `<status>_at` key, null unless the caller set one. Example:
  // raising with status "assigned" stamps assigned_at with `now`, and the other seven stay null.
  for (const auto& s : kStatuses) {
    std::string key = std::string(s.value) + "_at";
    if (key != "pending_at" && !d.contains(key)) d[key] = nullptr;
  }
  if (status != "pending") d[status + "_at"] = now;
  // These keys default to null, so every stored delivery carries them even when it was raised from
  // an invoice or has no agent.
  for (const char* key : {"assigned_to", "route", "failed_reason", "order_row_id", "order_number", "challan_number",
                          "invoice_row_id", "invoice_number", "source_display_id", "assigned_to_user_id"}) {
    if (!d.contains(key)) d[key] = nullptr;
  }
  resources::insertInto(app, c, tenant, kFamily, d, util::intOrNull(d.value("created_by", json())), now);
  return d;
}

// Registers the family with the resources engine: list filters come from listConditions, and the
// indexed columns are computed from each body on save.
void declareFamily() {
  resources::declare({.name = kFamily,
                      .permission = "deliveries",
                      .dated = true,
                      .partyKeys = {"party_ids"},
                      .conditions = listConditions,
                      .columns = [](const json& d) {
                        resources::Columns col;
                        std::string created = text(d, "created_at");
                        // The first ten characters of created_at are the day part of stamps like
                        // those seedDemo builds ("<day> 03:30:00.000000").
                        if (created.size() >= 10) col.docDate = created.substr(0, 10);
                        auto party = d.find("party");
                        // The party id is taken only when party is an object, so a null party
                        // leaves partyId unset.
                        if (party != d.end() && party->is_object()) col.partyId = util::intOrNull(party->value("id", json()));
                        col.status = text(d, "status");
                        std::string number = text(d, "source_display_id");
                        if (!number.empty()) col.number = number;
                        // The search text joins source, order, challan and invoice numbers with
                        // the party name, lowercased; missing pieces are just empty between the
                        // spaces.
                        col.search = util::lower(number + " " + text(d, "order_number") + " " + text(d, "challan_number") + " " +
                                                 text(d, "invoice_number") + " " + nested(d, "party", "name"));
                        return col;
                      }});
}

void registerRoutes(App& app) {
  // Fixed paths first, so that "options" and "counts" are never read as delivery ids.
  app.router.get("deliveries/options", options);
  // Also registered before "deliveries/:id", for the same reason as options.
  app.router.get("deliveries/counts", counts);
  app.router.post("deliveries/bulk-assign", bulkAssign);
  app.router.get(kFamily, [](Ctx& ctx) {
    ctx.require("deliveries.view");
    return resources::list(ctx, kFamily);
  });
  app.router.post(kFamily, create);
  app.router.get("deliveries/:id", [](Ctx& ctx) {
    ctx.require("deliveries.view");
    auto lease = ctx.app.db.reader();
    return Response::data(loadLive(*lease, ctx.tenant(), ctx.idParam()));
  });
  app.router.post("deliveries/:id/assign", [](Ctx& ctx) {
    ctx.require("deliveries.assign");
    // A non-object body leaves userId null, which agent() refuses with a 422 on user_id.
    json userId = ctx.body().is_object() ? ctx.body().value("user_id", json()) : json();
    return update(ctx, [&](db::Connection& c, json& d, const std::string& stamp) {
      assignTo(d, agent(c, ctx.tenant(), userId, "user_id"), stamp);
    });
  });
  app.router.post("deliveries/:id/unassign", [](Ctx& ctx) {
    ctx.require("deliveries.assign");
    // The unassign change never fails, so it always saves and mirrors, even when nothing was
    // assigned.
    return update(ctx, [](db::Connection&, json& d, const std::string&) {
      d["assigned_to"] = nullptr;
      d["assigned_to_user_id"] = nullptr;
      // Assigned means someone has it: without an agent it waits again.
      if (text(d, "status") == "assigned") {
        d["status"] = "pending";
        d["assigned_at"] = nullptr;
      }
    });
  });
  app.router.post("deliveries/:id/status", [](Ctx& ctx) {
    ctx.require("deliveries.manage");
    const json& body = ctx.body();
    if (!body.is_object() || !body.value("status", json()).is_string())
      failFields({{"status", {"Choose the status to move to."}}});
    // The target is checked against the machine inside update, so an invalid move rolls back
    // before saving.
    std::string to = body["status"];
    json reason = body.value("failed_reason", json());
    return update(ctx, [&](db::Connection&, json& d, const std::string& stamp) { moveTo(d, to, reason, stamp); });
  });
  // Store orders are linked to deliveries by number; this business has no online store, so its
  // search finds nothing.
  app.router.get("store/online-orders", [](Ctx& ctx) {
    // require("store.view") is called only when the caller has neither deliveries permission.
    if (!ctx.can("deliveries.view") && !ctx.can("deliveries.create")) ctx.require("store.view");
    json page = emptyPage();
    // The first parse runs without throwing, so "25" sets per_page to 25, while "abc" or "2.5"
    // leaves the default of 10.
    if (auto v = ctx.q("per_page"); v && util::intOrNull(json::parse(*v, nullptr, false))) page["per_page"] = json::parse(*v);
    return Response::data(page);
  });
}

// Seeds deliveries onto this tenant's newest delivery-type invoices and walks each through its
// plan with moveTo, so the demo rows obey the same machine as real ones.
void seedDemo(App& app, db::Connection& c, int64_t tenant, const std::vector<int64_t>& agents) {
  // The steps each seeded delivery went through, newest invoice first; two wait unassigned.
  struct Plan {
    std::vector<const char*> steps;
    const char* reason;
  };
  // Eleven plans, with index i paired with the i-th newest invoice; when there are fewer invoices,
  // the later plans go unused.
  const std::vector<Plan> plans = {
      {{}, nullptr},
      {{}, nullptr},
      {{"assigned"}, nullptr},
      {{"assigned", "packing"}, nullptr},
      {{"assigned", "packing", "packed"}, nullptr},
      {{"assigned", "dispatched"}, nullptr},
      {{"assigned", "packing", "packed", "dispatched", "out_for_delivery"}, nullptr},
      {{"assigned", "dispatched", "out_for_delivery", "delivered"}, nullptr},
      {{"assigned", "dispatched", "failed"}, "not_home"},
      {{"assigned", "dispatched", "out_for_delivery", "failed", "returned"}, "refused"},
      {{"assigned", "dispatched"}, nullptr},
  };
  auto st = c.prepare(
      "SELECT id FROM records WHERE tenant_id=? AND resource='sales/invoices' AND deleted_at IS NULL AND "
      "json_extract(body, '$.dispatch_type') = 'delivery' ORDER BY doc_date DESC, id DESC LIMIT ?");
  // The LIMIT is the number of plans, so there is never an invoice without a plan.
  st.binds(tenant, static_cast<int64_t>(plans.size()));
  std::vector<int64_t> ids;
  while (st.step()) ids.push_back(st.getInt(0));
  for (size_t i = 0; i < ids.size(); ++i) {
    json inv = *resources::load(c, tenant, "sales/invoices", ids[i]);
    json party = nullptr;
    if (auto pid = util::intOrNull(inv.value("customer_id", json()))) {
      if (auto p = resources::load(c, tenant, "master/parties", *pid))
        party = {{"id", *pid}, {"name", p->value("name", json())}, {"phone", p->value("phone", json())}};
    }
    std::string day = text(inv, "invoice_date");
    // at(0) is "<day> 03:30:00.000000" and each later hour adds one. The longest plan has five
    // steps, so its final save uses at(6), still a single digit at 09.
    auto at = [&](int hour) { return day + " 0" + std::to_string(3 + hour) + ":30:00.000000"; };
    json d = {{"source_type", "sales_invoice"},
              {"source_id", ids[i]},
              {"source_display_id", inv["invoice_id"]},
              {"invoice_row_id", ids[i]},
              {"invoice_number", inv["invoice_id"]},
              {"source_date", day},
              {"party", party},
              {"dispatch_mode", "own_fleet"},
              {"address", nullptr},
              {"notes", nullptr}};
    // Raised as pending at 03:30, before any step runs.
    json stored = raise(app, c, tenant, d, at(0));
    const Plan& plan = plans[i];
    int hour = 1;
    for (const char* step : plan.steps) {
      if (std::string(step) == "assigned") {
        // Agents are used round-robin by invoice index. The agent is set before moveTo because
        // moving to assigned needs an agent object.
        int64_t uid = agents[i % agents.size()];
        auto u = c.prepare("SELECT name FROM users WHERE id=?");
        u.binds(uid);
        u.step();
        stored["assigned_to"] = {{"id", uid}, {"name", u.getText(0)}};
        stored["assigned_to_user_id"] = uid;
      }
      // Each step is stamped one hour after the last; the plan's reason is passed every time, but
      // moveTo reads it only on the forward move to failed.
      moveTo(stored, step, plan.reason ? json(plan.reason) : json(), at(hour++));
    }
    // Saved once after all steps, with a stamp one hour past the last step.
    resources::save(app, c, tenant, kFamily, stored["id"].get<int64_t>(), stored, at(hour));
    // The families it answers are not bumped here.
    mirror(app, c, tenant, stored, app.stamp());
  }
}

}  // namespace tulvar::deliveries
