/*
 * Handles sales returns. It lists a customer's posted invoices that still have quantity left to
 * return, shows one invoice's lines with what remains returnable, and creates, approves and
 * rejects returns. A return against an invoice takes each line's price, tax and per-unit discount
 * from a matched invoice line. Its quantities are capped by what the invoice's live, non-rejected
 * returns have not already taken. A return without an invoice reads its lines as the editor does.
 * build validates a request and computes its figures; create numbers and stores it in one write,
 * and only approval, at creation by an approver or later through decide, puts it on the books.
 */
#include "sales/returns.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "books/books.h"
#include "books/money.h"
#include "resources/engine.h"
#include "sales/lines.h"
#include "sales/numbering.h"
#include "sales/tax.h"
#include "settings/settings.h"

namespace tulvar::returns {

namespace {

using sales::liveRecord;

constexpr const char* kInvoices = "sales/invoices";
// Values of approval_status. Both pending and approved returns hold quantity against their
// invoice; a rejected one releases it.
constexpr const char* kPending = "pending";
constexpr const char* kApproved = "approved";
constexpr const char* kRejected = "rejected";

// Trims surrounding whitespace and answers null for missing or blank text, so blank optional
// fields are stored as null; "  ab " gives "ab".
json optText(const json& b, const char* key) {
  std::string s = util::textOr(b.value(key, json()), "");
  auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return nullptr;
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Money is kept in paise and quantities in thousandths, as integers, so sums and comparisons avoid
// floating error. Missing values count as 0.
int64_t paiseOf(const json& doc, const char* key) { return money::toPaise(util::numberOr(doc.value(key, json()), 0)); }
int64_t milliOf(const json& line) { return money::toMilli(util::numberOr(line.value("quantity", json()), 0)); }

json accountSummary(const json& a) { return {{"id", a["id"]}, {"name", a.value("name", "")}, {"type", a.value("type", "")}}; }

// An item in one unit: the key under which an invoice's quantities are returned.
using LineKey = std::pair<int64_t, int64_t>;
// A missing item id becomes 0 and a missing unit id becomes -1, so such lines still group under a
// fixed key.
LineKey keyOf(const json& line) {
  return {util::intOrNull(line.value("item_id", json())).value_or(0),
          util::intOrNull(line.value("unit_id", json())).value_or(-1)};
}

// The returns standing against an invoice (live, not rejected), but `except`.
std::vector<json> returnsOf(db::Connection& c, int64_t tenant, int64_t invoiceId, int64_t except = 0) {
  std::vector<json> out;
  // The invoice id is read from the stored body and cast to an integer before comparing.
  // Soft-deleted returns are left out here; rejected ones are filtered below.
  auto st = c.prepare(
      "SELECT body FROM records WHERE tenant_id=? AND resource=? AND deleted_at IS NULL "
      "AND CAST(json_extract(body, '$.sales_invoice_id') AS INTEGER)=? AND id<>? ORDER BY id");
  st.binds(tenant, std::string(kFamily), invoiceId, except);
  while (st.step()) {
    json r = json::parse(st.getView(0));
    // Rejection is filtered in code rather than in SQL; every other approval state counts.
    if (r.value("approval_status", json()) != kRejected) out.push_back(std::move(r));
  }
  return out;
}

// Thousandths already returned of each item and unit of an invoice.
std::map<LineKey, int64_t> returnedOf(const std::vector<json>& returns) {
  std::map<LineKey, int64_t> out;
  // Sums every line of every return per item and unit: returns of 1.5 and 0.5 of one item in one
  // unit give 2000.
  for (const auto& r : returns)
    for (const auto& l : r.value("items", json::array())) out[keyOf(l)] += milliOf(l);
  return out;
}

// What is still returnable of each invoice line: the returned quantities are taken off the
// invoice's lines of that item and unit in order.
std::vector<int64_t> remainingPerLine(const json& invoice, std::map<LineKey, int64_t> returned) {
  std::vector<int64_t> out;
  for (const auto& l : invoice.value("items", json::array())) {
    // A negative invoice quantity counts as 0.
    int64_t qty = std::max<int64_t>(0, milliOf(l));
    // `returned` is a by-value copy, so taking from it leaves the caller's sums untouched; a key
    // it lacks starts at 0. Invoice lines of one key with 3000 and 2000, with 4000 returned, give
    // [0, 1000].
    int64_t& taken = returned[keyOf(l)];
    int64_t used = std::min(taken, qty);
    taken -= used;
    out.push_back(qty - used);
  }
  return out;
}

json postedInvoice(db::Connection& c, int64_t tenant, const json& id) {
  json inv = liveRecord(c, tenant, kInvoices, id);
  // A draft invoice answers null just like a missing one, so returns are only ever taken against
  // posted invoices.
  if (!inv.is_null() && inv.value("status", json()) == "draft") return nullptr;
  return inv;
}

double discountPerUnit(const json& line) {
  // Divides the line discount by the absolute quantity, or gives 0 when the quantity is 0: 30 off
  // 3 units is 10 per unit.
  double qty = std::fabs(util::numberOr(line.value("quantity", json()), 0));
  return qty == 0 ? 0 : util::numberOr(line.value("discount_amount", json()), 0) / qty;
}

// Either permission is enough to read returnable invoices and their lines.
bool canRead(const Ctx& ctx) { return ctx.can("sales_returns.create") || ctx.can("sales_returns.view"); }

// A customer's posted invoices with something left to return.
Response returnableInvoices(Ctx& ctx) {
  // Without either permission, the failure names the create permission.
  if (!canRead(ctx)) ctx.require("sales_returns.create");
  int64_t customer = ctx.idParam();
  auto lease = ctx.app.db.reader();
  db::Connection& c = *lease;
  int64_t tenant = ctx.tenant();
  json invoices = json::array();
  // Looks only at the customer's 500 newest invoices by date; drafts are skipped below.
  auto st = c.prepare(
      "SELECT body FROM records WHERE tenant_id=? AND resource=? AND party_id=? AND deleted_at IS NULL "
      "ORDER BY doc_date DESC, id DESC LIMIT 500");
  st.binds(tenant, std::string(kInvoices), customer);
  while (st.step()) {
    json inv = json::parse(st.getView(0));
    if (inv.value("status", json()) == "draft") continue;
    auto returns = returnsOf(c, tenant, inv["id"].get<int64_t>());
    auto left = remainingPerLine(inv, returnedOf(returns));
    // Drops an invoice once no line has quantity left.
    if (std::none_of(left.begin(), left.end(), [](int64_t q) { return q > 0; })) continue;
    // The returnable amount is the bill less the bills of the standing returns, floored at 0: a
    // bill of 1000.00 with returns of 300.00 and 200.00 leaves 500.00. Whether an invoice is
    // listed at all depends on quantity, not on this amount.
    int64_t returnedValue = 0;
    for (const auto& r : returns) returnedValue += paiseOf(r, "bill_amount");
    invoices.push_back({{"id", inv["id"]},
                        {"invoice_id", inv.value("invoice_id", json())},
                        {"invoice_date", inv.value("invoice_date", json())},
                        {"warehouse_id", inv.value("warehouse_id", json())},
                        {"bill_amount", inv.value("bill_amount", json())},
                        {"returnable_amount", money::rupees(std::max<int64_t>(0, paiseOf(inv, "bill_amount") - returnedValue))}});
  }
  return Response::data({{"invoices", invoices}});
}

// An invoice's lines as a return starts from them: invoiced and still returnable quantities,
// the locked price, tax and conversion, and the discount per unit.
Response invoiceItems(Ctx& ctx) {
  if (!canRead(ctx)) ctx.require("sales_returns.create");
  auto lease = ctx.app.db.reader();
  db::Connection& c = *lease;
  int64_t tenant = ctx.tenant();
  json inv = postedInvoice(c, tenant, ctx.idParam());
  // A draft or missing invoice answers 404.
  if (inv.is_null()) fail(404, "Not found");
  auto left = remainingPerLine(inv, returnedOf(returnsOf(c, tenant, inv["id"].get<int64_t>())));
  json items = json::array();
  const json lines = inv.value("items", json::array());
  // left[i] belongs to lines[i] because remainingPerLine walks the same items array in the same
  // order.
  for (size_t i = 0; i < lines.size(); ++i) {
    const json& l = lines[i];
    json item = l.value("item", json::object());
    items.push_back({{"item_id", l.value("item_id", json())},
                     {"item_name", item.is_object() ? item.value("name", json()) : json(nullptr)},
                     {"item", item},
                     {"unit_id", l.value("unit_id", json())},
                     {"quantity", l.value("quantity", json())},
                     {"max_quantity", money::quantity(left[i])},
                     {"unit_price", l.value("unit_price", json())},
                     {"conversion_rate", util::numberOr(l.value("conversion_rate", json()), 1)},
                     {"tax_id", l.value("tax_id", json())},
                     {"tax_rate", util::numberOr(l.value("tax_rate", json()), 0)},
                     {"is_tax_inclusive", l.value("is_tax_inclusive", json()) == true},
                     {"discount_amount", util::numberOr(l.value("discount_amount", json()), 0)}});
  }
  return Response::data({{"invoice",
                          {{"id", inv["id"]},
                           {"invoice_id", inv.value("invoice_id", json())},
                           {"invoice_date", inv.value("invoice_date", json())},
                           {"customer_id", inv.value("customer_id", json())},
                           {"customer", inv.value("customer", json())},
                           {"warehouse_id", inv.value("warehouse_id", json())},
                           {"bill_amount", inv.value("bill_amount", json())}}},
                         {"items", items}});
}

// Prints thousandths with at most three decimals and no trailing zeros: 2500 gives "2.5" and 3000
// gives "3".
std::string quantityText(int64_t milli) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", money::quantity(milli));
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// The lines of a return against an invoice: each matched to an invoice line of its item and unit
// (the same price first), whose price, tax and discount it takes, and capped by what is left.
void invoiceLines(db::Connection& c, int64_t tenant, const json& invoice, const json& items, const std::vector<size_t>& positions,
                  bool taxOn, FieldErrors& errs, std::vector<sales::ReturnLine>& lines, json& stored) {
  const json invLines = invoice.value("items", json::array());
  std::map<LineKey, int64_t> left;
  {
    // Remaining quantity is summed per item and unit, so a request is capped by the total over all
    // invoice lines of that key.
    auto perLine = remainingPerLine(invoice, returnedOf(returnsOf(c, tenant, invoice["id"].get<int64_t>())));
    for (size_t i = 0; i < invLines.size(); ++i) left[keyOf(invLines[i])] += perLine[i];
  }
  // Accumulates across the request's own lines, so two lines of one item and unit together cannot
  // exceed what is left.
  std::map<LineKey, int64_t> asked;
  for (size_t i = 0; i < positions.size(); ++i) {
    const json& l = items[positions[i]];
    std::string p = "items." + std::to_string(positions[i]) + ".";
    LineKey key = keyOf(l);
    const json* match = nullptr;
    // Keeps the first invoice line of the key unless a later one has the same price in paise,
    // which wins and ends the search. With invoice lines at 10.00 and 12.00, a request at 12.00
    // matches the second line and one at 11.00 the first.
    for (const auto& il : invLines) {
      if (keyOf(il) != key) continue;
      bool samePrice = money::toPaise(util::numberOr(il.value("unit_price", json()), 0)) ==
                       money::toPaise(util::numberOr(l.value("unit_price", json()), 0));
      if (!match || samePrice) match = &il;
      if (samePrice) break;
    }
    // A line whose item and unit are not on the invoice adds an error and counts no quantity.
    if (!match) {
      errs.add(p + "item_id", "This item is not on the selected invoice.");
      continue;
    }
    int64_t qty = milliOf(l);
    asked[key] += qty;
    // The refused quantity stays in asked, so later lines of the same key are refused too. With
    // 2000 left and lines of 1500 and 1000, the second gets "At most 2 can be returned of this
    // item."
    if (asked[key] > left[key]) {
      errs.add(p + "quantity", left[key] <= 0 ? "Nothing is left to return of this item on the invoice."
                                              : "At most " + quantityText(left[key]) + " can be returned of this item.");
      continue;
    }
    const json& il = *match;
    // The invoice line's tax rate applies only while the company has tax enabled; otherwise the
    // rate is 0.
    double rate = taxOn ? util::numberOr(il.value("tax_rate", json()), 0) : 0;
    bool inclusive = il.value("is_tax_inclusive", json()) == true;
    double price = util::numberOr(il.value("unit_price", json()), 0);
    // Price, tax, inclusiveness and discount all come from the matched invoice line; the request's
    // price only chooses which line matches.
    lines.push_back({{money::quantity(qty), price, rate, inclusive}, discountPerUnit(il)});
    stored.push_back({{"item_id", il.value("item_id", json())},
                      {"item", il.value("item", json())},
                      {"unit_id", il.value("unit_id", json())},
                      {"conversion_rate", util::numberOr(il.value("conversion_rate", json()), 1)},
                      {"quantity", money::quantity(qty)},
                      {"max_quantity", il.value("quantity", json())},
                      {"unit_price", price},
                      {"discount_per_unit", discountPerUnit(il)},
                      {"tax_id", il.value("tax_id", json())},
                      {"tax_rate", rate},
                      {"is_tax_inclusive", inclusive},
                      {"hsn_code", il.value("hsn_code", json())},
                      {"inventory_type", util::textOr(il.value("inventory_type", json()), "inventory")}});
  }
}

// Validates a return body and builds the record with the server's own figures.
json build(Ctx& ctx, db::Connection& c, const json& b) {
  int64_t tenant = ctx.tenant();
  FieldErrors errs;
  json invoice = nullptr, customer = nullptr, warehouse = nullptr;
  // With an invoice, the customer and warehouse come from that invoice and any given in the body
  // are ignored.
  if (!b.value("invoice_id", json()).is_null()) {
    invoice = postedInvoice(c, tenant, b["invoice_id"]);
    if (invoice.is_null()) {
      errs.add("invoice_id", "The selected invoice is invalid.");
    } else {
      customer = liveRecord(c, tenant, "master/parties", invoice.value("customer_id", json()));
      warehouse = liveRecord(c, tenant, "master/warehouses", invoice.value("warehouse_id", json()));
      // A posted invoice without a live customer party is treated as a walk-in sale and refused.
      if (customer.is_null()) errs.add("invoice_id", "A walk-in sale cannot be returned here.");
    }
  } else {
    customer = liveRecord(c, tenant, "master/parties", b.value("customer_id", json()));
    warehouse = liveRecord(c, tenant, "master/warehouses", b.value("warehouse_id", json()));
    if (customer.is_null()) errs.add("customer_id", "Either select an invoice or provide customer and warehouse");
    if (warehouse.is_null()) errs.add("warehouse_id", "Either select an invoice or provide customer and warehouse");
  }
  std::string date = util::textOr(b.value("return_date", json()), "");
  if (date.empty()) {
    errs.add("return_date", "Return date is required");
  } else if (!util::isIsoDate(date)) {
    errs.add("return_date", "The return date must be a date in YYYY-MM-DD form.");
  }
  // ISO dates compare correctly as text, so a due date earlier than the return date is refused.
  json due = optText(b, "due_date");
  if (due.is_string() && !util::isIsoDate(due.get<std::string>())) {
    errs.add("due_date", "The due date must be a date in YYYY-MM-DD form.");
  } else if (due.is_string() && util::isIsoDate(date) && due.get<std::string>() < date) {
    errs.add("due_date", "Due date must be after or equal to return date");
  }
  json account = nullptr;
  // A payment method is required even on credit. It must be live and active, and one without
  // is_active counts as active.
  if (b.value("payment_method_id", json()).is_null()) {
    errs.add("payment_method_id", "Payment method is required");
  } else {
    account = liveRecord(c, tenant, "master/payment-methods", b["payment_method_id"]);
    if (account.is_null() || !account.value("is_active", true))
      errs.add("payment_method_id", "The selected payment method is invalid.");
  }

  // Lines: those with a quantity; a negative one is refused, none at all too.
  const json items = b.value("items", json());
  std::vector<size_t> positions;
  if (!items.is_array() || items.empty()) {
    errs.add("items", "At least one item is required");
  } else {
    for (size_t i = 0; i < items.size(); ++i) {
      if (!items[i].is_object()) {
        errs.add("items." + std::to_string(i), "Each line must be an object.");
        continue;
      }
      // A missing or non-numeric quantity reads as NaN and then -1, so it is reported like a
      // negative one. Zero lines are accepted but skipped; only positive ones go on.
      double q = util::numberOr(items[i].value("quantity", json()), std::nan(""));
      int64_t milli = std::isfinite(q) ? money::toMilli(q) : -1;
      if (milli < 0) errs.add("items." + std::to_string(i) + ".quantity", "Quantity must be 0 or more");
      if (milli > 0) positions.push_back(i);
    }
    if (positions.empty()) errs.add("items", "Enter return quantity for at least one item");
  }

  json company = settings::get(c, tenant, "company");
  bool taxOn = company.value("tax_enabled", false);
  std::vector<sales::ReturnLine> lines;
  json stored = json::array();
  // When an invoice_id was given but failed to load, neither branch runs and only the invoice
  // error is reported.
  if (!positions.empty()) {
    if (!invoice.is_null()) {
      invoiceLines(c, tenant, invoice, items, positions, taxOn, errs, lines, stored);
    } else if (b.value("invoice_id", json()).is_null()) {
      json chosen = json::array();
      for (size_t i : positions) chosen.push_back(items[i]);
      // Without an invoice, lines are read as in the editor. Positions are passed so errors name
      // the request's own index, and these lines carry no discount.
      auto read = sales::readLines(c, tenant, chosen, errs, sales::kEditorLineTexts, taxOn, &positions);
      for (const auto& l : read.lines) lines.push_back({l, 0});
      stored = read.stored;
      for (auto& l : stored) l["discount_per_unit"] = 0;
    }
  }
  // All errors found so far are thrown together, so from here the customer and payment method
  // exist and the date is valid.
  errs.raiseIfAny();

  // The state codes decide the tax split. place_of_supply is the customer's state, or the
  // business's when the customer has none.
  std::string businessState = util::textOr(company.value("state_code", json()), "");
  std::string partyState = util::textOr(customer.value("state_code", json()), "");
  auto t = sales::returnTotals(lines, businessState, partyState);
  // Only the per-line figures are handed over; applyLineFigures writes each line's computed
  // amounts into the stored lines.
  sales::Totals shares;
  shares.lines = t.lines;
  sales::applyLineFigures(stored, shares);

  // On credit there is no cheque, no UPI id and a receipt of 0; any other method takes the whole
  // bill as received.
  bool onCredit = account.value("type", "") == "credit";
  bool cheque = !onCredit && b.value("is_cheque", json()) == true;
  json upi = onCredit ? json(nullptr) : optText(b, "bank_account_upi_id");
  // The single payment transaction carries the full net amount, even on credit.
  json payment = {{"payment_method_id", account["id"]}, {"payment_method", accountSummary(account)},
                  {"payment_method_upi_id", upi},       {"is_cheque", cheque},
                  {"amount", money::rupees(t.net)},     {"transaction_date", date}};
  // invoice_date mirrors return_date, because the doc date column built in declareFamily reads
  // invoice_date.
  json doc = {{"invoice_date", date},
              {"return_date", date},
              {"due_date", due},
              {"sales_invoice_id", invoice.is_null() ? json(nullptr) : invoice["id"]},
              {"sales_invoice_number", invoice.is_null() ? json(nullptr) : invoice.value("invoice_id", json())},
              {"customer_id", customer["id"]},
              {"customer",
               {{"id", customer["id"]},
                {"name", customer.value("name", "")},
                {"state_code", customer.value("state_code", json())},
                {"phone", customer.value("phone", json())}}},
              {"customer_name", customer.value("name", json())},
              {"customer_phone", customer.value("phone", json())},
              {"warehouse_id", warehouse["id"]},
              {"warehouse", {{"id", warehouse["id"]}, {"name", warehouse.value("name", "")}}},
              {"narration", optText(b, "narration")},
              {"reference_no", optText(b, "reference_no")},
              {"transporter_id", b.value("transporter_id", json())},
              {"items", stored},
              {"sales_value", money::rupees(t.subtotal)},
              {"discount_amount", money::rupees(t.discount)},
              {"tax_amount", money::rupees(t.taxAmount)},
              {"cgst_amount", money::rupees(t.cgst)},
              {"sgst_amount", money::rupees(t.sgst)},
              {"igst_amount", money::rupees(t.igst)},
              {"is_inter_state", t.interState},
              {"place_of_supply", partyState.empty() ? businessState : partyState},
              {"round_off", money::rupees(t.roundOff)},
              {"bill_amount", money::rupees(t.net)},
              {"payment_method_id", account["id"]},
              {"payment_method", accountSummary(account)},
              {"is_cheque", cheque},
              {"bank_account_upi_id", upi},
              {"receipt_amount", onCredit ? 0.0 : money::rupees(t.net)},
              {"payment_transactions", json::array({payment})}};
  return doc;
}

json liveReturn(db::Connection& c, int64_t tenant, int64_t id) {
  auto stored = resources::load(c, tenant, kFamily, id);
  // A missing or soft-deleted return answers 404.
  if (!stored || (*stored)["deleted_at"].is_string()) fail(404, "Not found");
  return *stored;
}

Response create(Ctx& ctx) {
  ctx.require("sales_returns.create");
  const json& b = ctx.body();
  // A body that is not an object is refused before any write starts.
  if (!b.is_object()) fail(422, "The request body must be a JSON object.");
  // Validation, numbering, insert and posting all run inside one ctx.write callback on its
  // connection.
  auto r = ctx.write([&](db::Connection& c) {
    int64_t tenant = ctx.tenant();
    json doc = build(ctx, c, b);
    // A creator who may approve gets an approved return at once; anyone else creates a pending
    // one.
    bool approved = ctx.can("sales_returns.approve");
    // Numbers the return from the SALES_RETURN series with prefix SR by its return date. The
    // number goes in invoice_id, while sales_invoice_id holds the source invoice's record id.
    doc["invoice_id"] = sales::nextNumber(c, tenant, "SALES_RETURN", "SR", doc["return_date"]);
    doc["status"] = "ACTIVE";
    doc["approval_status"] = approved ? kApproved : kPending;
    doc["approved_by"] = approved ? json(ctx.principal().userId) : json(nullptr);
    doc["rejection_reason"] = nullptr;
    doc["delete_remarks"] = nullptr;
    doc["created_by"] = ctx.principal().userId;
    doc["created_by_name"] = ctx.principal().name;
    int64_t id = resources::insert(ctx.app, c, tenant, kFamily, doc, ctx.principal().userId);
    ctx.created(id);
    // The id is set on the document only after insert, so posting can refer to the stored record.
    doc["id"] = id;
    books::Posting posting(ctx.app, c, tenant);
    posting.postDocument(kFamily, doc);  // a pending return stays off the books
    posting.flush();
    return Response::data(*resources::load(c, tenant, kFamily, id), 201);
  });
  // The family is bumped after the write callback has returned.
  ctx.app.bump(ctx.tenant(), kFamily);
  return r;
}

// Approve or reject a pending return; only an approved one is posted.
Response decide(Ctx& ctx, bool approve) {
  ctx.require("sales_returns.approve");
  int64_t id = ctx.idParam();
  const json& b = ctx.body();
  // A reason is optional when approving. Rejecting needs one, and that is checked before the write
  // opens.
  json reason = b.is_object() ? optText(b, "reason") : json(nullptr);
  if (!approve && reason.is_null()) failFields({{"reason", {"A reason is required to reject a return."}}});
  auto r = ctx.write([&](db::Connection& c) {
    int64_t tenant = ctx.tenant();
    json doc = liveReturn(c, tenant, id);
    // Only a pending return can change, so a decision cannot be made twice; the refusal carries
    // the code not_pending.
    if (doc.value("approval_status", json()) != kPending)
      fail(422, approve ? "Only a pending return can be approved." : "Only a pending return can be rejected.", "not_pending");
    doc["approval_status"] = approve ? kApproved : kRejected;
    // Approver and rejecter are recorded in separate fields.
    doc[approve ? "approved_by" : "rejected_by"] = ctx.principal().userId;
    if (!approve) doc["rejection_reason"] = reason;
    resources::save(ctx.app, c, tenant, kFamily, id, doc);
    // Only approval posts. A rejected return is saved as is and stops holding quantity, because
    // returnsOf skips it.
    if (approve) {
      books::Posting posting(ctx.app, c, tenant);
      posting.postDocument(kFamily, doc);
      posting.flush();
    }
    return Response::data(*resources::load(c, tenant, kFamily, id));
  });
  ctx.app.bump(ctx.tenant(), kFamily);
  return r;
}

}  // namespace

void declareFamily() {
  resources::declare({.name = kFamily,
                      .permission = "sales_returns",
                      .dated = true,
                      .aggregate = true,
                      .partyKeys = {"customer_ids", "party_ids", "customer_id"},
                      .columns = [](const json& b) {
                        // Maps a stored body to its indexed columns. Empty texts leave a column
                        // unset, and search is the lowercased number followed by the customer
                        // name.
                        resources::Columns col;
                        col.docDate = util::textOr(b.value("invoice_date", json()), "");
                        if (col.docDate->empty()) col.docDate.reset();
                        col.partyId = util::intOrNull(b.value("customer_id", json()));
                        col.warehouseId = util::intOrNull(b.value("warehouse_id", json()));
                        std::string status = util::textOr(b.value("status", json()), "");
                        if (!status.empty()) col.status = status;
                        col.amount = util::numberOr(b.value("bill_amount", json()), 0);
                        std::string number = util::textOr(b.value("invoice_id", json()), "");
                        if (!number.empty()) col.number = number;
                        col.methodId = util::intOrNull(b.value("payment_method_id", json()));
                        std::string name;
                        if (b.contains("customer") && b["customer"].is_object())
                          name = util::textOr(b["customer"].value("name", json()), "");
                        col.search = util::lower(number + " " + name);
                        return col;
                      }});
}

// Mounts every route under the family path; approve and reject share decide.
void registerRoutes(App& app) {
  auto& r = app.router;
  r.get(std::string(kFamily) + "/customers/:id/returnable-invoices", returnableInvoices);
  r.get(std::string(kFamily) + "/invoices/:id/items", invoiceItems);
  r.post(kFamily, create);
  r.post(std::string(kFamily) + "/:id/approve", [](Ctx& ctx) { return decide(ctx, true); });
  r.post(std::string(kFamily) + "/:id/reject", [](Ctx& ctx) { return decide(ctx, false); });
}

}  // namespace tulvar::returns
