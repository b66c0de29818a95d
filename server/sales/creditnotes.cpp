// Credit notes ("sales/credit-notes"): issue, list, show, delete, and the counter's draws on them.
#include "sales/creditnotes.h"

#include <cstdio>
#include <cstdlib>

#include "books/books.h"
#include "books/money.h"
#include "resources/engine.h"
#include "sales/numbering.h"

namespace tulvar::creditnotes {

namespace {

// Formats paise as rupees with two decimals for refusal messages; 11000 becomes "Rs. 110.00" and
// 11100 becomes "Rs. 111.00", the figures the counter test expects.
std::string rupeesText(int64_t paise) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "Rs. %lld.%02lld", static_cast<long long>(paise / 100),
                static_cast<long long>(std::llabs(paise % 100)));
  return buf;
}

// Reads a stored rupee figure back as whole paise; a missing or non-numeric member counts as 0, so
// a note without used_amount reads as wholly unused.
int64_t paiseOf(const json& doc, const char* key) { return money::toPaise(util::numberOr(doc.value(key, json()), 0)); }

// The note's used and remaining figures, edited in place on the stored record.
void setUsed(App& app, db::Connection& c, int64_t tenant, const json& note, int64_t used) {
  // Both figures are written together, so remaining_amount stays amount minus used; a 60.00 note
  // with 6000 paise used is stored as used 60 and remaining 0.
  resources::setFigures(
      app, c, tenant, kFamily, note["id"].get<int64_t>(),
      {{"/used_amount", money::rupees(used)}, {"/remaining_amount", money::rupees(paiseOf(note, "amount") - used)}});
}

// The list and show routes accept either right, so a counter user who may create sales but not
// view credit notes can still read a customer's notes for the payment dialog.
bool mayRead(const Ctx& ctx) { return ctx.can("credit_notes.view") || ctx.can("pos.create"); }

Response create(Ctx& ctx) {
  ctx.require("credit_notes.create");
  const json& b = ctx.body();
  if (!b.is_object()) fail(422, "The request body must be a JSON object.");
  // Issuing runs inside one write transaction; the cache bump after it runs only when the write
  // returns, since a refused body throws out before it.
  auto r = ctx.write([&](db::Connection& c) {
    json note = issue(ctx.app, c, ctx.tenant(), b, ctx.principal().userId, ctx.principal().name);
    ctx.created(note["id"].get<int64_t>());
    return Response::data(note, 201);
  });
  ctx.app.bump(ctx.tenant(), kFamily);
  return r;
}

Response remove(Ctx& ctx) {
  ctx.require("credit_notes.delete");
  int64_t id = ctx.idParam();
  std::optional<std::string> remarks;
  // Remarks are optional and kept only when sent as a string.
  if (ctx.body().contains("remarks") && ctx.body()["remarks"].is_string()) remarks = ctx.body()["remarks"].get<std::string>();
  auto r = ctx.write([&](db::Connection& c) {
    auto note = resources::load(c, ctx.tenant(), kFamily, id);
    if (!note) fail(404, "Not found");
    // Money already taken off a sale cannot be taken back by deleting the note.
    if (!(*note)["deleted_at"].is_string() && paiseOf(*note, "used_amount") > 0)
      fail(422, "This credit note has been used on a sale and cannot be deleted.", "in_use");
    // The note is soft-deleted and its posting reversed in the same transaction, so the customer's
    // balance moves back by the note's amount; the test sees -120.5 return to 0.
    resources::softDelete(ctx.app, c, ctx.tenant(), kFamily, id, remarks);
    books::Posting posting(ctx.app, c, ctx.tenant());
    posting.unpostDocument(kFamily, id);
    posting.flush();
    return Response::data({{"id", id}, {"message", "Deleted."}});
  });
  ctx.app.bump(ctx.tenant(), kFamily);
  return r;
}

}  // namespace

json issue(App& app, db::Connection& c, int64_t tenant, const json& b, int64_t userId, const std::string& userName) {
  FieldErrors errs;
  json customer = nullptr;
  // A customer id that does not load, or loads as soft-deleted, leaves customer null and is
  // reported with the same message as no id at all.
  if (auto id = util::intOrNull(b.value("customer_id", json()))) {
    auto p = resources::load(c, tenant, "master/parties", *id);
    if (p && !(*p)["deleted_at"].is_string()) customer = *p;
  }
  if (customer.is_null()) errs.add("customer_id", "Customer is required");
  // A missing or non-numeric amount becomes NaN and then 0 paise, so it fails the greater-than-0
  // rule together with 0 and negative amounts.
  double amount = util::numberOr(b.value("amount", json()), std::nan(""));
  int64_t paise = std::isfinite(amount) ? money::toPaise(amount) : 0;
  if (paise <= 0) errs.add("amount", "Amount must be greater than 0");
  std::string date = util::textOr(b.value("date", json()), "");
  // With no date, the first ten characters of the app's stamp are taken as today's YYYY-MM-DD.
  if (date.empty()) date = app.stamp().substr(0, 10);
  if (!util::isIsoDate(date)) errs.add("date", "The date must be in YYYY-MM-DD form.");
  // All field errors are raised together before a number is drawn, so a refused body uses up no
  // number; in the test, the first note issued after five refusals is still 0001.
  errs.raiseIfAny();

  // used starts at 0 and remaining at the full amount; spend() and release() later keep the pair
  // in step through setUsed.
  json note = {
      {"invoice_id", sales::nextNumber(c, tenant, "CREDIT_NOTE", "CN", date)},
      {"date", date},
      {"customer_id", customer["id"]},
      {"customer", {{"id", customer["id"]}, {"name", customer.value("name", "")}, {"phone", customer.value("phone", json())}}},
      {"amount", money::rupees(paise)},
      {"used_amount", 0},
      {"remaining_amount", money::rupees(paise)},
      {"remarks", b.value("remarks", json())},
      {"status", "ACTIVE"},
      {"delete_remarks", nullptr},
      {"created_by", userId},
      {"created_by_name", userName}};
  // Posting needs the record's id, so the note is inserted first and the id written back before it
  // is posted.
  int64_t id = resources::insert(app, c, tenant, kFamily, note, userId);
  note["id"] = id;
  books::Posting posting(app, c, tenant);
  posting.postDocument(kFamily, note);
  posting.flush();
  // Answers the record as stored rather than the local object.
  return *resources::load(c, tenant, kFamily, id);
}

// Works in two passes. The first gathers every live note of the customer with something left, in
// id order so the oldest is drawn first, and totals what is left. The second draws only once the
// whole amount is known to fit, so a refused request changes no note.
json spend(App& app, db::Connection& c, int64_t tenant, int64_t customerId, int64_t paise, const std::string& field) {
  std::vector<json> open;
  int64_t left = 0;
  auto st =
      c.prepare("SELECT body FROM records WHERE tenant_id=? AND resource=? AND party_id=? AND deleted_at IS NULL ORDER BY id");
  st.binds(tenant, std::string(kFamily), customerId);
  while (st.step()) {
    json n = json::parse(st.getView(0));
    int64_t remaining = paiseOf(n, "amount") - paiseOf(n, "used_amount");
    // Fully used notes are skipped, so they neither add to the total nor get an allocation of 0.
    if (remaining <= 0) continue;
    left += remaining;
    open.push_back(std::move(n));
  }
  // Example: notes of 60 and 50 give left = 11000 paise; asking for 11100 is refused with both
  // figures, and when nothing is left the shorter message is used.
  if (paise > left) {
    failFields({{field,
                 {left == 0 ? "This customer has no credit note left to use."
                            : "Only " + rupeesText(left) + " is left on this customer's credit notes; " + rupeesText(paise) +
                                  " cannot be taken."}}});
  }
  json allocations = json::array();
  for (const auto& n : open) {
    if (paise == 0) break;
    int64_t used = paiseOf(n, "used_amount");
    // Each note gives the lesser of what is still wanted and what it has left; 80 rupees over
    // notes of 60 and 50 takes 60 and then 20, leaving the second note at 30.
    int64_t take = std::min(paise, paiseOf(n, "amount") - used);
    setUsed(app, c, tenant, n, used + take);
    allocations.push_back({{"credit_note_id", n["id"]}, {"invoice_id", n["invoice_id"]}, {"amount", money::rupees(take)}});
    paise -= take;
  }
  return allocations;
}

// Gives each allocation's amount back to its note, skipping entries without an id or whose note
// does not load; used is floored at 0, so remaining never exceeds amount. A non-array input is
// ignored.
void release(App& app, db::Connection& c, int64_t tenant, const json& allocations) {
  if (!allocations.is_array()) return;
  for (const auto& a : allocations) {
    auto id = util::intOrNull(a.value("credit_note_id", json()));
    if (!id) continue;
    auto n = resources::load(c, tenant, kFamily, *id);
    if (!n) continue;
    setUsed(app, c, tenant, *n, std::max<int64_t>(0, paiseOf(*n, "used_amount") - paiseOf(a, "amount")));
  }
}

// The columns lambda derives the indexed row from a note body: docDate for the dated filter,
// partyId for customer_ids and spend's query, amount for the list aggregate, and a search text of
// number and customer name.
void declareFamily() {
  resources::declare({.name = kFamily,
                      .permission = "credit_notes",
                      .dated = true,
                      .aggregate = true,
                      .partyKeys = {"customer_ids", "customer_id"},
                      .containsKeys = {{"remarks_search", "$.remarks"}},
                      .columns =
                          [](const json& b) {
                            resources::Columns col;
                            if (b.contains("date") && b["date"].is_string()) col.docDate = b["date"].get<std::string>();
                            col.partyId = util::intOrNull(b.value("customer_id", json()));
                            col.status = util::textOr(b.value("status", json()), "");
                            col.amount = util::numberOr(b.value("amount", json()), 0);
                            col.number = util::textOr(b.value("invoice_id", json()), "");
                            std::string name;
                            if (b.contains("customer") && b["customer"].is_object())
                              name = util::textOr(b["customer"].value("name", json()), "");
                            // Lowercased so that a search matches whatever the case of the number
                            // or name.
                            col.search = util::lower(col.number.value_or("") + " " + name);
                            return col;
                          },
                      .createdAnswer = [](const json& b) { return b; }});
}

void registerRoutes(App& app) {
  auto& r = app.router;
  // A user with neither right reaches require(), which refuses with the usual permission answer.
  r.get(kFamily, [](Ctx& ctx) {
    if (!mayRead(ctx)) ctx.require("credit_notes.view");
    return resources::list(ctx, kFamily);
  });
  r.get(std::string(kFamily) + "/:id", [](Ctx& ctx) {
    if (!mayRead(ctx)) ctx.require("credit_notes.view");
    // Reads go through a reader lease, outside any write transaction.
    auto lease = ctx.app.db.reader();
    auto body = resources::load(*lease, ctx.tenant(), kFamily, ctx.idParam());
    if (!body) fail(404, "Not found");
    return Response::data(*body);
  });
  r.post(kFamily, create);
  r.del(std::string(kFamily) + "/:id", remove);
}

}  // namespace tulvar::creditnotes
