/*
 * Keeps records of every resource in one records table. Each row has indexed columns that a
 * resource family derives from the body, plus two JSON texts: the full body and a list copy
 * without line items. Families are registered with declare and looked up by name under a mutex.
 * insertInto, save, setFigures and softDelete write records, load reads one back, and hardDelete
 * removes one and logs the removal. list turns query parameters into a WHERE clause and caches the
 * filtered count and aggregate per filter and generation. It then writes the stored texts of one
 * page straight into a paginated JSON answer.
 */
#include "resources/engine.h"

#include "core/today.h"
#include "resources/jsontext.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <sstream>
#include <variant>

namespace tulvar::resources {

namespace {

// A function-local static, so the map exists before the first declare call. Every access goes
// through registryMutex.
std::map<std::string, Family>& registry() {
  static std::map<std::string, Family> families;
  return families;
}
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}

// The stored text of a record and its list copy, which leaves the line items out (sync pulls and
// detail calls get the whole record). Each member is serialised once and shared by both texts.
struct Texts {
  std::string body;
  std::string row;
};
// A non-object body has no members to leave out, so both texts are its plain serialisation.
Texts textsOf(const json& body) {
  if (!body.is_object()) return {body.dump(), body.dump()};
  Texts t;
  t.body.push_back('{');
  t.row.push_back('{');
  // Each member is serialised into body first, and row then copies that same slice, from the key
  // to the end of the value, unless the key is a line-item list. For example,
  // {"id":7,"items":[...],"total":5} gives the row {"id":7,"total":5}.
  for (const auto& [key, value] : body.items()) {
    // Right after the opening brace the length is 1, so a comma goes in only before the second and
    // later members. Row checks its own length because skipped members make the two texts differ.
    if (t.body.size() > 1) t.body.push_back(',');
    size_t start = t.body.size();
    t.body += json(key).dump();
    t.body.push_back(':');
    t.body += value.dump();
    if (key == "items" || key == "line_items") continue;
    if (t.row.size() > 1) t.row.push_back(',');
    t.row.append(t.body, start, std::string::npos);
  }
  t.body.push_back('}');
  t.row.push_back('}');
  return t;
}

// Indexed columns come from the family's columns function. An unknown resource, or a family
// without that function, gets only a search column holding its lowercased name; every other column
// keeps the Columns defaults.
Columns columnsOf(const std::string& resource, const json& body) {
  const Family* f = family(resource);
  if (f && f->columns) return f->columns(body);
  Columns c;
  c.search = util::lower(util::textOr(body.value("name", json()), ""));
  return c;
}

// Binds ten consecutive parameters from `first`, in the order doc_date, party_id, warehouse_id,
// status, amount, number, search, body, row, method_id. The SQL using it must list its columns in
// that order. It also serialises the body texts here.
void writeRecord(db::Statement& st, int first, const Columns& col, const json& body) {
  st.bind(first, col.docDate).bind(first + 1, col.partyId).bind(first + 2, col.warehouseId).bind(first + 3, col.status);
  if (col.amount) {
    st.bind(first + 4, *col.amount);
  } else {
    st.bind(first + 4, nullptr);
  }
  Texts texts = textsOf(body);
  st.bind(first + 5, col.number).bind(first + 6, col.search).bind(first + 7, texts.body).bind(first + 8, texts.row);
  st.bind(first + 9, col.methodId);
}

// Puts a backslash before each LIKE wildcard and before the backslash itself, for queries that
// declare ESCAPE '\'. For example, "50%_off" becomes "50\%\_off", so it matches literally.
std::string likeEscape(const std::string& s) {
  std::string out;
  for (char ch : s) {
    if (ch == '%' || ch == '_' || ch == '\\') out.push_back('\\');
    out.push_back(ch);
  }
  return out;
}

// A WHERE clause under construction with its bound values.
struct Where {
  // Holds clauses joined by AND. `values` keeps the bound values in the order their placeholders
  // appear in `sql`, which bindAll relies on.
  std::string sql;
  std::vector<std::variant<int64_t, double, std::string>> values;
  // Adds a clause with no parameters of its own, or one whose values the caller has just pushed.
  // Pushing values and then adding the clause at once keeps the order matching.
  void add(const std::string& clause) { sql += " AND " + clause; }
  template <typename T>
  void add(const std::string& clause, T v) {
    sql += " AND " + clause;
    values.emplace_back(std::move(v));
  }
  // `zeroIsNone`: an id of 0 stands for "no record" (a walk-in sale has no party).
  void inList(const std::string& column, const std::vector<int64_t>& ids, bool zeroIsNone = false) {
    // An empty list filters nothing. With zeroIsNone, ids {0, 5, 7} give "(party_id IS NULL OR
    // party_id IN (?,?))", and ids {0} alone give "(party_id IS NULL)".
    if (ids.empty()) return;
    std::string placeholders;
    bool none = false;
    for (int64_t id : ids) {
      if (zeroIsNone && id == 0) {
        none = true;
        continue;
      }
      placeholders += placeholders.empty() ? "?" : ",?";
      values.emplace_back(id);
    }
    std::string in = placeholders.empty() ? "" : column + " IN (" + placeholders + ")";
    if (!none)
      sql += " AND " + in;
    else
      sql += " AND (" + column + " IS NULL" + (in.empty() ? "" : " OR " + in) + ")";
  }
  void inTemplate(const std::string& condition, const std::vector<int64_t>& ids) {
    if (ids.empty()) return;
    std::string placeholders;
    for (size_t i = 0; i < ids.size(); ++i) {
      placeholders += i ? ",?" : "?";
      values.emplace_back(ids[i]);
    }
    // The condition carries "%s" where the placeholders go; for example, "x IN (%s)" with ids {3,
    // 4} becomes "x IN (?,?)" with 3 and 4 bound.
    auto at = condition.find("%s");
    sql += " AND " + condition.substr(0, at) + placeholders + condition.substr(at + 2);
  }
  void bindAll(db::Statement& st, int start = 1) const {
    // Binds each value by its own type, from position `start` on, in the order the clauses were
    // added.
    int i = start;
    for (const auto& v : values) std::visit([&](const auto& x) { st.bind(i++, x); }, v);
  }
  std::string signature() const {
    // Joins the SQL and every bound value with "|", so two lists with the same filters share a
    // cache key. Page and per_page are not part of it, since the cached count and aggregate do not
    // depend on them.
    std::string s = sql;
    for (const auto& v : values) std::visit([&](const auto& x) { s += "|" + (std::ostringstream() << x).str(); }, v);
    return s;
  }
};

// A missing or non-integer parameter yields the fallback; for example, "page=abc" reads as page 1
// in list.
int64_t queryInt(const Ctx& ctx, const std::string& key, int64_t fallback) {
  auto v = ctx.q(key);
  if (!v) return fallback;
  auto n = util::intOrNull(json(*v));
  return n ? *n : fallback;
}

}  // namespace

// The pointer refers into the registry map, whose nodes stay in place as other families are added.
const Family* family(const std::string& name) {
  std::lock_guard<std::mutex> lock(registryMutex());
  auto it = registry().find(name);
  return it == registry().end() ? nullptr : &it->second;
}

// Declaring a name that is already present replaces the earlier family.
void declare(Family f) {
  std::lock_guard<std::mutex> lock(registryMutex());
  std::string name = f.name;
  registry()[name] = std::move(f);
}

// Takes the body by value, so the caller's copy gets no id or stamps, and delegates the work.
int64_t insert(App& app, db::Connection& c, int64_t tenant, const std::string& resource, json body,
               std::optional<int64_t> createdBy, const std::string& stamp) {
  return insertInto(app, c, tenant, resource, body, createdBy, stamp);
}

// Changes `body` in place: any id sent in is dropped, and afterwards the body carries the new id,
// created_at, updated_at and deleted_at (null unless given). An empty stamp means the app's
// current stamp.
int64_t insertInto(App& app, db::Connection& c, int64_t tenant, const std::string& resource, json& body,
                   std::optional<int64_t> createdBy, const std::string& stamp) {
  std::string now = stamp.empty() ? app.stamp() : stamp;
  body.erase("id");
  body["created_at"] = now;
  body["updated_at"] = now;
  if (!body.contains("deleted_at")) body["deleted_at"] = nullptr;
  // The row goes in whole but for its JSON, which carries the id the insert assigns: the second
  // write then touches no index keyed by a column (no column depends on the id).
  Columns col = columnsOf(resource, body);
  auto ins = c.prepare(
      "INSERT INTO records (resource, tenant_id, created_at, updated_at, created_by, doc_date, party_id, warehouse_id, status, "
      "amount, number, search, method_id, body, row) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,'{}','{}')");
  // Fills parameters 1 to 9. Amount, at position 10, is bound separately because it may be absent;
  // number, search and method_id then take 11 to 13.
  ins.binds(resource, tenant, now, now, createdBy, col.docDate, col.partyId, col.warehouseId, col.status);
  if (col.amount) {
    ins.bind(10, *col.amount);
  } else {
    ins.bind(10, nullptr);
  }
  ins.bind(11, col.number).bind(12, col.search).bind(13, col.methodId).run();
  // The id exists only after the insert, so the texts that carry it are written by this second
  // statement.
  int64_t id = c.lastInsertId();
  body["id"] = id;
  Texts texts = textsOf(body);
  c.prepare("UPDATE records SET body=?, row=? WHERE id=?").binds(texts.body, texts.row, id).run();
  return id;
}

// Recomputes every indexed column, both texts and updated_at from `body`, leaving created_at and
// created_by alone. Fails with 404 when no row of this tenant and resource has the id.
void save(App& app, db::Connection& c, int64_t tenant, const std::string& resource, int64_t id, json body,
          const std::string& stamp) {
  std::string now = stamp.empty() ? app.stamp() : stamp;
  body["id"] = id;
  body["updated_at"] = now;
  Columns col = columnsOf(resource, body);
  auto up = c.prepare(
      "UPDATE records SET doc_date=?, party_id=?, warehouse_id=?, status=?, amount=?, number=?, search=?, body=?, row=?, "
      "method_id=?, updated_at=?, deleted_at=? WHERE id=? AND tenant_id=? AND resource=?");
  writeRecord(up, 1, col, body);
  up.bind(11, now);
  // deleted_at follows the body: a string marks the record deleted, and any other value clears the
  // column, so saving a body whose deleted_at is null restores the record.
  if (body.value("deleted_at", json()).is_string()) {
    up.bind(12, body["deleted_at"].get<std::string>());
  } else {
    up.bind(12, nullptr);
  }
  up.bind(13, id).bind(14, tenant).bind(15, resource).run();
  if (c.changes() == 0) fail(404, "Not found");
}

// Returns the full stored body, items included, or nullopt when no record of this tenant and
// resource has the id.
std::optional<json> load(db::Connection& c, int64_t tenant, const std::string& resource, int64_t id) {
  auto st = c.prepare("SELECT body FROM records WHERE id=? AND tenant_id=? AND resource=?");
  st.binds(id, tenant, resource);
  if (!st.step()) return std::nullopt;
  return json::parse(st.getView(0));
}

// Sets numeric fields named by JSON pointers, such as "/paid_amount", and returns whether the
// record was written. The fast path edits the stored texts in place; the slow path parses and
// saves the whole record.
bool setFigures(App& app, db::Connection& c, int64_t tenant, const std::string& resource, int64_t id,
                const std::vector<std::pair<std::string, double>>& figures, const std::string& stamp) {
  std::string body, row;
  {
    auto st = c.prepare("SELECT body, row FROM records WHERE id=? AND tenant_id=? AND resource=?");
    st.binds(id, tenant, resource);
    if (!st.step()) return false;
    body = st.getText(0);
    row = st.getText(1);
  }
  std::vector<std::pair<std::string, std::string>> values;
  // Each figure is turned into JSON number text before it goes into the stored text.
  for (const auto& [pointer, value] : figures) values.emplace_back(pointer, json(value).dump());
  auto edited = jsontext::replace(body, values);
  // If the in-place edit leaves the text unchanged, every figure already held its value, so
  // nothing is written and updated_at stays as it was.
  if (edited && *edited == body) return false;
  std::string now = stamp.empty() ? app.stamp() : stamp;
  values.emplace_back("/updated_at", json(now).dump());
  // updated_at is edited into the body alone, while the row gets the figures and updated_at in one
  // pass.
  if (edited) edited = jsontext::replace(*edited, {values.back()});
  // The row edit is tried only when the body edit worked. An empty result from either edit sends
  // the call down the slow path.
  auto editedRow = edited ? jsontext::replace(row, values) : std::nullopt;
  if (!edited || !editedRow) {
    // A figure the record does not carry yet: the long way round.
    json doc = json::parse(body);
    bool changed = false;
    for (const auto& [pointer, value] : figures) {
      json::json_pointer at(pointer);
      // Figures already equal to the stored number are skipped; the pointer assignment creates any
      // path the document lacks.
      if (doc.contains(at) && doc[at].is_number() && doc[at].get<double>() == value) continue;
      doc[at] = value;
      changed = true;
    }
    // save recomputes every column with this call's stamp. When no figure differs, nothing is
    // written and false comes back.
    if (changed) save(app, c, tenant, resource, id, doc, now);
    return changed;
  }
  // On this path only the texts and updated_at change; the indexed columns are not recomputed.
  c.prepare("UPDATE records SET body=?, row=?, updated_at=? WHERE id=? AND tenant_id=? AND resource=?")
      .binds(*edited, *editedRow, now, id, tenant, resource)
      .run();
  return true;
}

// Fails with 404 for a missing record and with 422 "already_deleted" when deleted_at is already a
// string. Otherwise it stamps deleted_at, records the remarks (null when none) and saves with the
// same stamp.
void softDelete(App& app, db::Connection& c, int64_t tenant, const std::string& resource, int64_t id,
                const std::optional<std::string>& remarks) {
  auto body = load(c, tenant, resource, id);
  if (!body) fail(404, "Not found");
  if ((*body)["deleted_at"].is_string()) fail(422, "This record is already deleted.", "already_deleted");
  std::string now = app.stamp();
  (*body)["deleted_at"] = now;
  (*body)["delete_remarks"] = remarks ? json(*remarks) : json(nullptr);
  save(app, c, tenant, resource, id, *body, now);
}

// Removes the row outright, or fails with 404 when nothing matched. It then logs the tenant,
// resource, id and stamp in the deletions table.
void hardDelete(App& app, db::Connection& c, int64_t tenant, const std::string& resource, int64_t id) {
  c.prepare("DELETE FROM records WHERE id=? AND tenant_id=? AND resource=?").binds(id, tenant, resource).run();
  if (c.changes() == 0) fail(404, "Not found");
  c.prepare("INSERT INTO deletions (tenant_id, resource, resource_id, deleted_at) VALUES (?,?,?,?)")
      .binds(tenant, resource, id, app.stamp())
      .run();
}

// List keys with fixed choices: the condition of each value; other values filter nothing. A
// condition with "?" takes the tenant's calendar day there. A choice named here for a key the
// engine also reads (`status`) replaces the engine's own reading of that value.
struct ChoiceKey {
  const char *family, *key, *value, *condition;
};
// The approved choices use COALESCE, so a record with no approval_status counts as approved. The
// quotation condition compares valid_until with the day as text, which orders correctly for
// YYYY-MM-DD dates. A valid_until equal to today is not earlier, so it does not match.
constexpr ChoiceKey kChoiceKeys[] = {
    {"sales/invoices", "source", "direct",
     "json_extract(body, '$.source_quotation_id') IS NULL AND json_extract(body, '$.sales_order_id') IS NULL"},
    {"sales/invoices", "source", "quotation", "json_extract(body, '$.source_quotation_id') IS NOT NULL"},
    {"sales/invoices", "source", "order", "json_extract(body, '$.sales_order_id') IS NOT NULL"},
    {"sales/payment-receipts", "approval_status", "approved",
     "COALESCE(json_extract(body, '$.approval_status'), 'approved') = 'approved'"},
    {"sales/payment-receipts", "approval_status", "pending", "json_extract(body, '$.approval_status') = 'pending'"},
    {"sales/payment-receipts", "approval_status", "rejected", "json_extract(body, '$.approval_status') = 'rejected'"},
    {"sales/returns", "approval_status", "approved",
     "COALESCE(json_extract(body, '$.approval_status'), 'approved') = 'approved'"},
    {"sales/returns", "approval_status", "pending", "json_extract(body, '$.approval_status') = 'pending'"},
    {"sales/returns", "approval_status", "rejected", "json_extract(body, '$.approval_status') = 'rejected'"},
    // A quotation past its valid-until day reads as expired whatever its stored status, unless
    // it was converted; the day itself is still valid.
    {"sales/quotations", "status", "expired",
     "(status = 'expired' OR (status <> 'converted' AND COALESCE(json_extract(body, '$.valid_until'), '') <> '' AND "
     "json_extract(body, '$.valid_until') < ?))"},
};

// Tells list whether a value of the key is one of the choices above, so that the plain status
// filter steps aside for it.
bool choiceFor(const std::string& resource, const std::string& key, const std::string& value) {
  return std::any_of(std::begin(kChoiceKeys), std::end(kChoiceKeys),
                     [&](const ChoiceKey& c) { return resource == c.family && key == c.key && value == c.value; });
}

std::string containsPattern(const std::string& text) { return "%" + likeEscape(util::lower(text)) + "%"; }

// per_page is clamped to 1..1000 (default 50) and page to at least 1. The WHERE clause starts with
// the tenant and resource, whose two values come first in the bound list.
Response list(Ctx& ctx, const std::string& resource) {
  const Family* fam = family(resource);
  int64_t tenant = ctx.tenant();
  int64_t perPage = std::clamp<int64_t>(queryInt(ctx, "per_page", 50), 1, 1000);
  int64_t page = std::max<int64_t>(1, queryInt(ctx, "page", 1));
  bool dated = fam && fam->dated;

  Where w;
  w.sql = "tenant_id=? AND resource=?";
  w.values.emplace_back(tenant);
  w.values.emplace_back(resource);

  // Any updated_since parameter, whatever its value, turns the call into a sync pull; the value is
  // checked further down.
  bool sync = ctx.q("updated_since").has_value();
  // only_deleted=1 lists only deleted records and show_deleted=1 lists both kinds; otherwise
  // deleted records are left out.
  if (ctx.q("only_deleted") == "1") {
    w.add("deleted_at IS NOT NULL");
  } else if (ctx.q("show_deleted") != "1") {
    w.add("deleted_at IS NULL");
  }
  // date_from/date_to bound dated documents; masters have no date and ignore them. A sync pull
  // walks the (updated_at, id) index from its cursor: "+doc_date" keeps the planner from taking
  // the date index instead, which sorted every row of the range again for each page of 500.
  const char* docDate = sync ? "+doc_date" : "doc_date";
  if (dated) {
    // Only the first key present in each group of synonyms is used. A value not in YYYY-MM-DD form
    // fails the request with a field error before any query runs.
    for (const auto* key : {"date_from", "from_date", "start_date"}) {
      if (auto v = ctx.q(key)) {
        if (!util::isIsoDate(*v)) failFields({{key, {"The date must be in YYYY-MM-DD form."}}});
        w.add(std::string(docDate) + " >= ?", *v);
        break;
      }
    }
    for (const auto* key : {"date_to", "to_date", "end_date"}) {
      if (auto v = ctx.q(key)) {
        if (!util::isIsoDate(*v)) failFields({{key, {"The date must be in YYYY-MM-DD form."}}});
        w.add(std::string(docDate) + " <= ?", *v);
        break;
      }
    }
  }
  if (fam) {
    for (const auto& key : fam->partyKeys) {
      // A 0 in a party id list matches records with no party, such as walk-in sales.
      if (auto v = ctx.q(key)) w.inList("party_id", util::idList(*v), true);
    }
    for (const auto& [key, path] : fam->flags) {
      // A flag value of "1" or "true" matches 1 in the body; any other value matches 0.
      if (auto v = ctx.q(key)) w.add("json_extract(body, '" + path + "') = ?", static_cast<int64_t>(*v == "1" || *v == "true"));
    }
    for (const auto& [key, path] : fam->containsKeys) {
      if (auto v = ctx.q(key))
        w.add("lower(json_extract(body, '" + path + "')) LIKE ? ESCAPE '\\'", "%" + likeEscape(util::lower(*v)) + "%");
    }
    for (const auto& [key, path] : fam->textListKeys) {
      if (auto v = ctx.q(key)) {
        std::stringstream ss(*v);
        std::string part, clause;
        while (std::getline(ss, part, ',')) {
          if (part.empty()) continue;
          clause += clause.empty() ? "?" : ",?";
          // The values are pushed before the clause is added, and the clause follows at once, so
          // the order of placeholders and values still agrees.
          w.values.emplace_back(part);
        }
        if (!clause.empty()) w.add("json_extract(body, '" + path + "') IN (" + clause + ")");
      }
    }
    for (const auto& [key, condition] : fam->idLists) {
      if (auto v = ctx.q(key)) w.inTemplate(condition, util::idList(*v));
    }
    if (fam->conditions) {
      for (auto& cond : fam->conditions(ctx)) {
        // Family conditions are wrapped in parentheses, so an OR inside one cannot break the AND
        // chain. Their values move over in order, right after the clause.
        w.add("(" + cond.sql + ")");
        for (auto& v : cond.values) std::visit([&](auto& x) { w.values.emplace_back(std::move(x)); }, v);
      }
    }
    for (const auto& c : kChoiceKeys) {
      // Only an exact match of the key's value applies a choice; any other value of that key
      // filters nothing here.
      if (resource != c.family || ctx.q(c.key) != c.value) continue;
      if (std::string(c.condition).find('?') == std::string::npos) {
        w.add(c.condition);
      } else {
        auto lease = ctx.app.db.reader();
        // Binds the tenant's calendar day to the condition's single placeholder, using a separate
        // reader lease.
        w.add(c.condition, tenantToday(ctx.app, *lease, tenant));
      }
    }
  }
  // A family that handles warehouse_ids itself through its id lists skips the generic warehouse_id
  // column filter, which would otherwise apply the same parameter a second time.
  bool ownWarehouses =
      fam && std::any_of(fam->idLists.begin(), fam->idLists.end(), [](const auto& f) { return f.first == "warehouse_ids"; });
  for (const auto* key : {"warehouse_ids", "warehouse_id"}) {
    if (ownWarehouses) break;
    if (auto v = ctx.q(key)) {
      w.inList("warehouse_id", util::idList(*v));
      break;
    }
  }
  // Unlike the warehouse keys, both created_by keys apply when both are given.
  for (const auto* key : {"created_by", "created_by_ids"}) {
    if (auto v = ctx.q(key)) w.inList("created_by", util::idList(*v));
  }
  if (auto v = ctx.q("payment_method_ids"))
    w.inList("CAST(json_extract(body, '$.payment_method_id') AS INTEGER)", util::idList(*v));
  // Comma-separated statuses become one IN list, with empty parts skipped. A status value that is
  // a choice, such as "expired" for quotations, is handled by its own condition instead.
  if (auto v = ctx.q("status"); v && !choiceFor(resource, "status", *v)) {
    std::stringstream ss(*v);
    std::string part;
    std::string clause;
    while (std::getline(ss, part, ',')) {
      if (part.empty()) continue;
      clause += clause.empty() ? "?" : ",?";
      w.values.emplace_back(part);
    }
    if (!clause.empty()) w.add("status IN (" + clause + ")");
  }
  if (auto v = ctx.q("is_active"))
    w.add("json_extract(body, '$.is_active') = ?", static_cast<int64_t>(*v == "1" || *v == "true"));
  if (auto v = ctx.q("party_type")) {
    if (*v == "customer") w.add("json_extract(body, '$.is_customer') = 1");
    if (*v == "vendor") w.add("json_extract(body, '$.is_vendor') = 1");
    if (*v == "both") w.add("json_extract(body, '$.is_customer') = 1 AND json_extract(body, '$.is_vendor') = 1");
  }
  for (const auto* key : {"search", "q", "name", "sku", "invoice_id_search", "customer_name_search"}) {
    // Each search key present adds its own LIKE on the lowercased search column, so all the given
    // terms must match.
    if (auto v = ctx.q(key)) w.add("search LIKE ? ESCAPE '\\'", "%" + likeEscape(util::lower(*v)) + "%");
  }

  std::string order;
  if (sync) {
    // The cursor resumes after the last row seen: rows with a later updated_at, or with the same
    // stamp and a higher id. A stamp that does not normalise fails with a field error.
    auto since = util::normaliseStamp(*ctx.q("updated_since"));
    if (!since) failFields({{"updated_since", {"updated_since must look like YYYY-MM-DD HH:MM:SS."}}});
    int64_t sinceId = queryInt(ctx, "updated_since_id", 0);
    w.add("(updated_at > ? OR (updated_at = ? AND id > ?))");
    w.values.emplace_back(*since);
    w.values.emplace_back(*since);
    w.values.emplace_back(sinceId);
    order = " ORDER BY updated_at ASC, id ASC";
    page = 1;  // the cursor replaces paging
  } else if (dated) {
    order = " ORDER BY doc_date DESC, id DESC";
  } else {
    // Masters are listed alphabetically by their search text, with id breaking ties so pages stay
    // stable.
    order = " ORDER BY search ASC, id ASC";
  }

  auto lease = ctx.app.db.reader();
  db::Connection& c = *lease;

  // Totals of the filtered set, cached until the resource is next written.
  uint64_t gen = ctx.app.generation(tenant, resource);
  // The cached entry reads "total|aggregate"; for example, "120|" when the family has no
  // aggregate.
  std::string cacheKey = w.signature();
  int64_t total = 0;
  std::string aggregate;
  if (auto hit = ctx.app.cached(cacheKey, gen)) {
    // The total contains no "|", so the first one splits it from the aggregate JSON after it.
    auto sep = hit->find('|');
    total = std::stoll(hit->substr(0, sep));
    aggregate = hit->substr(sep + 1);
  } else {
    // A sync page only needs the count, which the index answers without touching the rows.
    auto st = c.prepare(std::string(sync ? "SELECT COUNT(*), 0" : "SELECT COUNT(*), COALESCE(SUM(amount),0)") +
                        " FROM records WHERE " + w.sql);
    w.bindAll(st);
    st.step();
    total = st.getInt(0);
    // Groups the filtered set by method_id. A null method_id keeps the default "Unpaid" entry, and
    // so does a method_id whose payment-method record is not found, which keeps id null.
    if (fam && fam->aggregate && !sync) {
      json byMethod = json::array();
      auto g = c.prepare("SELECT method_id, COALESCE(SUM(amount),0), COUNT(*) FROM records WHERE " + w.sql +
                         " GROUP BY method_id ORDER BY method_id");
      w.bindAll(g);
      while (g.step()) {
        json method = {{"id", nullptr}, {"type", nullptr}, {"name", "Unpaid"}};
        if (auto mid = g.getOptInt(0)) {
          if (auto pm = load(c, tenant, "master/payment-methods", *mid)) {
            method = {{"id", *mid}, {"type", (*pm).value("type", json())}, {"name", (*pm).value("name", json())}};
          }
        }
        method["total"] = util::round2(g.getDouble(1));
        method["count"] = g.getInt(2);
        byMethod.push_back(method);
      }
      // bill_amount is the rounded sum from the count query, whose single row is still current.
      aggregate = json{{"bill_amount", util::round2(st.getDouble(1))}, {"by_payment_method", byMethod}}.dump();
    }
    ctx.app.store(cacheKey, gen, std::to_string(total) + "|" + aggregate);
  }

  // Sync pulls return the whole body; ordinary pages return the row text without line items.
  std::string column = sync ? "body" : "row";
  auto st = c.prepare("SELECT " + column + " FROM records WHERE " + w.sql + order + " LIMIT ? OFFSET ?");
  w.bindAll(st);
  // LIMIT and OFFSET take the two positions after the filter's values. With 4 values, per_page
  // binds to 5 and the offset to 6; page 3 at 50 per page skips 100 rows.
  st.bind(static_cast<int>(w.values.size()) + 1, perPage);
  st.bind(static_cast<int>(w.values.size()) + 2, (page - 1) * perPage);
  // The answer is written straight into one buffer: the stored rows are JSON already, and a page
  // is tens of kilobytes that every extra concatenation would copy again.
  Response r;
  std::string& out = r.body;
  // Estimates the bytes per row, larger for full bodies, plus room for the aggregate, which is
  // written twice, and for the paging figures.
  out.reserve(static_cast<size_t>(perPage) * (sync ? 2600 : 1300) + 2 * aggregate.size() + 256);
  out = "{\"data\":{\"data\":[";
  int64_t count = 0;
  while (st.step()) {
    if (count++) out.push_back(',');
    out.append(st.getView(0));
  }
  // Total 120 at 50 per page gives last_page 3, and page 3 with 20 rows gives from 101 to 120. An
  // empty page gives from and to of 0, while last_page stays at least 1.
  int64_t lastPage = std::max<int64_t>(1, (total + perPage - 1) / perPage);
  int64_t from = count ? (page - 1) * perPage + 1 : 0;
  int64_t to = count ? from + count - 1 : 0;
  out.append("],\"total\":").append(std::to_string(total));
  out.append(",\"per_page\":").append(std::to_string(perPage));
  out.append(",\"current_page\":").append(std::to_string(page));
  out.append(",\"last_page\":").append(std::to_string(lastPage));
  out.append(",\"from\":").append(std::to_string(from));
  out.append(",\"to\":").append(std::to_string(to));
  if (!aggregate.empty()) {
    // The aggregate goes both inside "data", next to the paging figures, and at the top level of
    // the answer.
    out.append(",\"aggregate\":").append(aggregate).append("},\"aggregate\":").append(aggregate).append("}");
  } else {
    out.append("}}");
  }
  return r;
}

}  // namespace tulvar::resources
