/*
 * Serves sales invoice routes: create an invoice (posted or as a draft), edit it, finalize a
 * draft, delete it, and copy its header and lines. Every write first runs build(), which checks
 * the body and works out all figures on the server. A posting path then runs guard() for the date
 * window, stock and credit limit, and post() to number the invoice, bring its receipt in line,
 * save it and post it to the books. Drafts are stored unnumbered and off the books, and no guards
 * run on them. Editing a posted invoice unposts it and its receipt before the guards run, so they
 * see figures without it; every write then ends with written().
 */
#include "sales/invoices.h"

#include <date/date.h>

#include <cmath>
#include <map>

#include "accounts/accounts.h"
#include "auth/auth.h"
#include "books/books.h"
#include "books/money.h"
#include "core/today.h"
#include "print/document.h"
#include "resources/engine.h"
#include "sales/body.h"
#include "sales/lines.h"
#include "sales/numbering.h"
#include "sales/tax.h"
#include "settings/settings.h"
#include "stock/stock.h"

namespace tulvar::invoices {

namespace {

using sales::liveRecord;

// Status values as they are stored; isDraft compares exactly, so the case of each matters.
constexpr const char* kDraft = "draft";
constexpr const char* kActive = "ACTIVE";

using sales::maxLength;
using sales::optText;
// Alias for the shared optional-number reader; the calls below pass a default of 0 for fare and
// receipt amount.
constexpr auto number = sales::optNumber;

// Gives the days since 1970-01-01 for an already checked YYYY-MM-DD date, so guard can compare
// dates by subtraction; "1970-01-02" gives 1.
int64_t dayNumber(const std::string& iso) {
  date::year_month_day ymd{date::year{std::stoi(iso.substr(0, 4))},
                           date::month{static_cast<unsigned>(std::stoi(iso.substr(5, 2)))},
                           date::day{static_cast<unsigned>(std::stoi(iso.substr(8, 2)))}};
  return date::sys_days{ymd}.time_since_epoch().count();
}

// Formats base-unit thousandths for stock messages, dropping trailing zeros: 2500 gives "2.5",
// 1000 gives "1" and -1250 gives "-1.25".
std::string quantityText(int64_t milli) {
  std::string s = std::to_string(std::llabs(milli) / 1000);
  int64_t frac = std::llabs(milli) % 1000;
  if (frac) {
    char buf[8];
    std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(frac));
    std::string f = buf;
    while (f.back() == '0') f.pop_back();
    s += f;
  }
  return (milli < 0 ? "-" : "") + s;
}

json accountSummary(const json& a) { return {{"id", a["id"]}, {"name", a.value("name", "")}, {"type", a.value("type", "")}}; }

// The money received with a credit invoice, and how.
struct Receipt {
  int64_t paise = 0;
  json account = nullptr;
  bool isCheque = false;
  json upi = nullptr, reference = nullptr;
};

// The body to store, plus the parsed receipt that guard() and post() work from.
struct Built {
  json doc;
  Receipt receipt;
};

// Validates an invoice body and builds the record with the server's own figures. `b` may also be
// a stored invoice (finalize): it carries the same members.
Built build(Ctx& ctx, db::Connection& c, const json& b) {
  int64_t tenant = ctx.tenant();
  FieldErrors errs;
  json customer = nullptr;
  // A customer is optional; without one the sale is a walk-in, and only the typed name and phone
  // are kept.
  if (!b.value("customer_id", json()).is_null()) {
    customer = liveRecord(c, tenant, "master/parties", b["customer_id"]);
    if (customer.is_null()) errs.add("customer_id", "The selected customer is invalid.");
  }
  json walkInName = customer.is_null() ? optText(b, "customer_name") : json(nullptr);
  json walkInPhone = customer.is_null() ? optText(b, "customer_phone") : json(nullptr);
  maxLength(walkInName, 150, "customer_name", "The name may not be greater than 150 characters.", errs);
  maxLength(walkInPhone, 15, "customer_phone", "The mobile may not be greater than 15 characters.", errs);

  json warehouse = liveRecord(c, tenant, "master/warehouses", b.value("warehouse_id", json()));
  if (warehouse.is_null()) errs.add("warehouse_id", "Warehouse is required");
  std::string date = util::textOr(b.value("invoice_date", json()), "");
  if (date.empty()) {
    errs.add("invoice_date", "Invoice date is required");
  } else if (!util::isIsoDate(date)) {
    errs.add("invoice_date", "The invoice date must be a date in YYYY-MM-DD form.");
  }
  json due = optText(b, "due_date");
  if (due.is_string() && !util::isIsoDate(due.get<std::string>())) {
    errs.add("due_date", "The due date must be a date in YYYY-MM-DD form.");
  } else if (due.is_string() && util::isIsoDate(date) && due.get<std::string>() < date) {
    errs.add("due_date", "Due date must be after or equal to invoice date");
  }
  json email = optText(b, "email");
  // Only checks for an "@" and at most 255 characters.
  if (email.is_string() && (email.get<std::string>().find('@') == std::string::npos || email.get<std::string>().size() > 255))
    errs.add("email", "Invalid email address");
  json dispatch = optText(b, "dispatch_type");
  if (!dispatch.is_null() && dispatch != "store_pickup" && dispatch != "delivery")
    errs.add("dispatch_type", "Fulfillment must be store pickup or delivery.");

  double fare = number(b, "fare", 0);
  // Written as !(fare >= 0) so that a NaN fare is refused along with negative ones.
  if (!(fare >= 0)) errs.add("fare", "Fare must be positive");
  sales::Discount discount = sales::readDiscount(ctx, b, errs);
  const std::string& discountType = discount.type;
  double discountValue = discount.value;
  double roundOff = sales::readRoundOff(b, errs);

  // Export fields are read only when is_export is exactly true; otherwise they are stored as null
  // whatever the body says.
  bool isExport = b.value("is_export", json()) == true;
  json exportType = isExport ? optText(b, "export_type") : json(nullptr);
  if (!exportType.is_null() && exportType != "WPAY" && exportType != "WOPAY")
    errs.add("export_type", "The export type must be WPAY or WOPAY.");
  json port = isExport ? optText(b, "port_code") : json(nullptr);
  json shippingNo = isExport ? optText(b, "shipping_bill_no") : json(nullptr);
  json shippingDate = isExport ? optText(b, "shipping_bill_date") : json(nullptr);
  maxLength(port, 10, "port_code", "The port code may not be greater than 10 characters.", errs);
  maxLength(shippingNo, 30, "shipping_bill_no", "The shipping bill number may not be greater than 30 characters.", errs);
  if (shippingDate.is_string() && !util::isIsoDate(shippingDate.get<std::string>()))
    errs.add("shipping_bill_date", "The shipping bill date must be a date in YYYY-MM-DD form.");

  // Payment: the invoice's account; on the credit account, money received now by another one.
  json account = nullptr;
  if (b.value("payment_method_id", json()).is_null()) {
    errs.add("payment_method_id", "Payment method is required");
  } else {
    account = liveRecord(c, tenant, "master/payment-methods", b["payment_method_id"]);
    // An account without is_active counts as active.
    if (account.is_null() || !account.value("is_active", true))
      errs.add("payment_method_id", "The selected payment method is invalid.");
  }
  // On the credit account a walk-in sale is refused. This is also the only case where money
  // received now is recorded, and it must go to a different account that is active and not a
  // credit account.
  bool onCredit = !account.is_null() && account.value("type", "") == "credit";
  if (onCredit && customer.is_null()) errs.add("payment_method_id", "A walk-in sale must be paid in full.");
  Receipt receipt;
  double received = number(b, "receipt_amount", 0);
  if (!(received >= 0)) {
    errs.add("receipt_amount", "Receipt amount must be positive");
  } else if (onCredit && received > 0) {
    receipt.paise = money::toPaise(received);
    receipt.account = liveRecord(c, tenant, "master/payment-methods", b.value("receipt_payment_method_id", json()));
    if (receipt.account.is_null() || !receipt.account.value("is_active", true) || receipt.account.value("type", "") == "credit") {
      errs.add("receipt_payment_method_id", "Choose the account the money was received in.");
    }
    receipt.isCheque = b.value("receipt_is_cheque", json()) == true;
    receipt.upi = optText(b, "receipt_bank_account_upi_id");
    receipt.reference = optText(b, "receipt_reference_no");
  }

  json company = settings::get(c, tenant, "company");
  bool taxOn = company.value("tax_enabled", false);
  // Lines are read along with the other checks, so every field error, in the header and in the
  // lines, comes back in one 422.
  auto read = sales::readLines(c, tenant, b.value("items", json()), errs, sales::kEditorLineTexts, taxOn);
  errs.raiseIfAny();

  std::string businessState = util::textOr(company.value("state_code", json()), "");
  // partyState stays empty for a walk-in sale, which makes the place of supply below fall back to
  // the business's state.
  std::string partyState = customer.is_null() ? "" : util::textOr(customer.value("state_code", json()), "");
  // Totals are worked out without rounding. The user's round_off is added afterwards in paise, and
  // a bill below 0 after it is refused at once; a bill of 10000 paise with round_off -0.40 becomes
  // 9960.
  auto t = sales::compute(read.lines, discountType, discountValue, fare, businessState, partyState, sales::Rounding::None,
                          sales::exportKind(isExport, util::textOr(exportType, "")));
  sales::applyLineFigures(read.stored, t);
  int64_t off = money::toPaise(roundOff);
  int64_t bill = t.billAmount + off;
  if (bill < 0) failFields({{"round_off", {"Bill amount must be positive"}}});

  bool cheque = !onCredit && b.value("is_cheque", json()) == true;
  json upi = onCredit ? json(nullptr) : optText(b, "bank_account_upi_id");
  // The single payment transaction carries the whole bill on the invoice's account; money received
  // on a credit invoice goes to a separate receipt instead.
  json payment = {{"payment_method_id", account["id"]}, {"payment_method", accountSummary(account)},
                  {"payment_method_upi_id", upi},       {"is_cheque", cheque},
                  {"amount", money::rupees(bill)},      {"transaction_date", date}};
  bool hasDiscount = discount.given();
  Built out;
  out.receipt = receipt;
  out.doc = {{"invoice_date", date},
             {"due_date", due},
             {"customer_id", customer.is_null() ? json(nullptr) : customer["id"]},
             {"customer", customer.is_null() ? json(nullptr) : sales::customerSummary(customer)},
             {"customer_name", customer.is_null() ? walkInName : customer.value("name", json())},
             {"customer_phone", customer.is_null() ? walkInPhone : customer.value("phone", json())},
             {"warehouse_id", warehouse["id"]},
             {"warehouse", {{"id", warehouse["id"]}, {"name", warehouse.value("name", "")}}},
             {"email", email},
             {"narration", optText(b, "narration")},
             {"dispatch_type", dispatch},
             {"items", read.stored},
             {"fare", money::rupees(t.fare)},
             {"discount_type", hasDiscount ? json(discountType) : json(nullptr)},
             {"discount_value", hasDiscount ? json(discountValue) : json(nullptr)},
             {"discount_amount", money::rupees(t.discount)},
             {"sales_value", money::rupees(t.subtotal)},
             {"tax_amount", money::rupees(t.taxAmount)},
             {"cgst_amount", money::rupees(t.cgst)},
             {"sgst_amount", money::rupees(t.sgst)},
             {"igst_amount", money::rupees(t.igst)},
             {"is_inter_state", t.interState},
             {"place_of_supply", partyState.empty() ? businessState : partyState},
             {"round_off", money::rupees(off)},
             {"bill_amount", money::rupees(bill)},
             {"payment_method_id", account["id"]},
             {"payment_method", accountSummary(account)},
             {"is_cheque", cheque},
             {"bank_account_upi_id", upi},
             {"reference_no", onCredit ? json(nullptr) : optText(b, "reference_no")},
             {"receipt_amount", receipt.paise > 0 ? json(money::rupees(receipt.paise)) : json(nullptr)},
             {"receipt_payment_method_id", receipt.paise > 0 ? receipt.account["id"] : json(nullptr)},
             {"receipt_is_cheque", receipt.paise > 0 && receipt.isCheque},
             {"receipt_bank_account_upi_id", receipt.paise > 0 ? receipt.upi : json(nullptr)},
             {"receipt_reference_no", receipt.paise > 0 ? receipt.reference : json(nullptr)},
             {"payment_transactions", json::array({payment})},
             {"sales_order_id", b.value("sales_order_id", json())},
             {"copied_from_id", b.value("copied_from_id", json())},
             {"tcs_section", optText(b, "tcs_section")},
             {"tcs_rate", b.value("tcs_rate", json())},
             {"tcs_amount", b.value("tcs_amount", json())},
             {"is_export", isExport},
             {"export_type", exportType},
             {"port_code", port},
             {"shipping_bill_no", shippingNo},
             {"shipping_bill_date", shippingDate}};
  // These four members are carried over as sent, without checks.
  for (const char* kept : {"order_no", "challan_no", "transporter_id", "distance_km"}) out.doc[kept] = b.value(kept, json());
  return out;
}

// The screen's guards, repeated for an invoice about to be posted (its own earlier posting already
// taken out): the user's date window, stock while negative stock is off, the credit limit.
void guard(Ctx& ctx, db::Connection& c, const Built& built) {
  int64_t tenant = ctx.tenant();
  const json& doc = built.doc;
  FieldErrors errs;
  std::string date = doc["invoice_date"];
  // Owners skip the date window, and so do users with no record or no limit set.
  if (!ctx.principal().isOwner) {
    if (auto u = auth::findUser(c, ctx.principal().userId)) {
      int64_t day = dayNumber(date);
      // Example: with a back limit of 3 and today as day N, day N-4 is refused as "more than 3
      // days back"; a limit of 0 refuses any earlier day.
      int64_t today = dayNumber(tenantToday(ctx.app, c, tenant));
      auto days = [](int64_t n) { return std::to_string(n) + (n == 1 ? " day" : " days"); };
      if (u->backDateLimit && day < today - *u->backDateLimit) {
        errs.add("invoice_date", *u->backDateLimit == 0
                                     ? "You may not date an invoice before today."
                                     : "You may not date an invoice more than " + days(*u->backDateLimit) + " back.");
      } else if (u->futureDateLimit && day > today + *u->futureDateLimit) {
        errs.add("invoice_date", *u->futureDateLimit == 0
                                     ? "You may not date an invoice after today."
                                     : "You may not date an invoice more than " + days(*u->futureDateLimit) + " ahead.");
      }
    }
  }

  // Stock, in base units over all lines of an item, against what the warehouse holds.
  if (settings::get(c, tenant, "inventory").value("allow_negative_stock", false) != true) {
    int64_t warehouse = doc["warehouse_id"].get<int64_t>();
    // Lines of one item are summed, so two lines of 2 and 3 against 4 held are refused as 5
    // requested. The error is keyed to the item's first line, for example items.0.quantity.
    std::map<int64_t, std::pair<int64_t, size_t>> wanted;  // item -> (base thousandths, first line)
    const json& lines = doc["items"];
    for (size_t i = 0; i < lines.size(); ++i) {
      const json& l = lines[i];
      std::string kind = l.value("inventory_type", "inventory");
      // Services and non-inventory items hold no stock and are left out; a line without
      // inventory_type counts as inventory.
      if (kind == "service" || kind == "non_inventory") continue;
      int64_t item = l["item_id"].get<int64_t>();
      auto [it, fresh] = wanted.try_emplace(item, 0, i);
      // conversion_rate defaults to 1, which means the line is already in the base unit.
      it->second.first += stock::baseQty(util::numberOr(l["quantity"], 0), util::numberOr(l.value("conversion_rate", json()), 1));
    }
    for (const auto& [item, want] : wanted) {
      int64_t held = stock::heldIn(c, tenant, item, warehouse);
      if (want.first > held) {
        errs.add("items." + std::to_string(want.second) + ".quantity", "Insufficient stock: available " + quantityText(held) +
                                                                           ", requested " + quantityText(want.first) +
                                                                           ". Enable \"Allow negative stock\" to oversell.");
      }
    }
  }

  // Credit: the customer's balance after this invoice, on the credit account and a limit above 0.
  if (doc["payment_method"].value("type", "") == "credit" && doc["customer_id"].is_number_integer()) {
    auto party = resources::load(c, tenant, "master/parties", doc["customer_id"].get<int64_t>());
    double limit = party ? util::numberOr(party->value("credit_limit", json()), 0) : 0;
    // A limit of 0, or a party that does not load, means no limit is checked.
    if (limit > 0) {
      auto st = c.prepare("SELECT amount FROM balances WHERE tenant_id=? AND account='party' AND account_id=?");
      st.binds(tenant, doc["customer_id"].get<int64_t>());
      int64_t balance = st.step() ? st.getInt(0) : 0;
      // The projected balance in paise is the stored balance plus this bill, less the money
      // received now. With a balance of Rs. 50, a bill of Rs. 20, a receipt of Rs. 5 and a limit
      // of Rs. 60, the excess is Rs. 5 and the invoice is refused. On an edit, the invoice's old
      // posting is already out of the balance.
      int64_t projected = balance + money::toPaise(util::numberOr(doc["bill_amount"], 0)) - built.receipt.paise;
      int64_t excess = projected - money::toPaise(limit);
      if (excess > 0) errs.add("customer_id", "Credit limit exceeded by \u20b9" + print::indianAmount(money::rupees(excess)));
    }
  }
  errs.raiseIfAny();
}

// The receipt for money received with a credit invoice: made, changed in place (same number) or
// removed to match the invoice, and posted. Answers its id or null.
json syncReceipt(Ctx& ctx, db::Connection& c, books::Posting& posting, const json& invoice, const Receipt& r,
                 const json& existingId) {
  int64_t tenant = ctx.tenant();
  auto existing = util::intOrNull(existingId);
  // The old receipt's posting is always taken out first, so it is posted again only with the
  // figures below, or not at all.
  if (existing) posting.unpostDocument(accounts::kReceipts, *existing);
  if (r.paise <= 0) {
    // No money is received any more, so the old receipt is soft-deleted.
    if (existing) resources::softDelete(ctx.app, c, tenant, accounts::kReceipts, *existing, std::string("Invoice changed"));
    return nullptr;
  }
  // An existing receipt is loaded and changed in place, keeping its number and creation fields; a
  // new one is numbered in the PAYMENT_RECEIPT series under the invoice date.
  json doc = existing ? *resources::load(c, tenant, accounts::kReceipts, *existing) : json::object();
  std::string date = invoice["invoice_date"];
  if (!existing) {
    doc["invoice_id"] = sales::nextNumber(c, tenant, "PAYMENT_RECEIPT", "RCPT", date);
    doc["created_by"] = ctx.principal().userId;
    doc["created_by_name"] = ctx.principal().name;
    doc["approval_status"] = "approved";
    for (const char* key : {"cleared_date", "bounced_date", "bounce_reason", "bounce_charge"}) doc[key] = nullptr;
  }
  doc["date"] = date;
  doc["payment_date"] = date;
  doc["customer_id"] = invoice["customer_id"];
  doc["customer"] = {{"id", invoice["customer"]["id"]}, {"name", invoice["customer"]["name"]}};
  doc["amount"] = money::rupees(r.paise);
  doc["payment_method_id"] = r.account["id"];
  doc["payment_method"] = accountSummary(r.account);
  doc["payment_method_upi_id"] = r.upi;
  doc["is_cheque"] = r.isCheque;
  // For a cheque, the reference is stored as the cheque number and the cheque starts as pending;
  // otherwise the reference goes to reference_no.
  doc["cheque_number"] = r.isCheque ? r.reference : json(nullptr);
  doc["cheque_status"] = r.isCheque ? json("pending") : json(nullptr);
  doc["reference_no"] = r.isCheque ? json(nullptr) : r.reference;
  doc["source_ref"] = invoice["invoice_id"];
  doc["source_invoice_id"] = invoice["id"];
  doc["narration"] = "Received with invoice " + invoice["invoice_id"].get<std::string>();
  // Kept null so the saved receipt reads as live.
  doc["deleted_at"] = nullptr;
  int64_t id = existing ? *existing : resources::insert(ctx.app, c, tenant, accounts::kReceipts, doc, ctx.principal().userId);
  if (existing) resources::save(ctx.app, c, tenant, accounts::kReceipts, id, doc);
  doc["id"] = id;
  // Posted through the same Posting as the invoice, so both reach the books at one flush.
  accounts::postPayment(posting, accounts::kReceipts, doc);
  return id;
}

// Stores a built invoice as posted: numbered when it has no number yet, on the books, with its receipt.
json post(Ctx& ctx, db::Connection& c, int64_t id, Built& built, const json& stored) {
  int64_t tenant = ctx.tenant();
  json& doc = built.doc;
  doc["status"] = kActive;
  // A stored number is kept, so edits and finalize never renumber; otherwise the next
  // SALES_INVOICE number for the invoice date is drawn.
  doc["invoice_id"] = stored.value("invoice_id", json()).is_string()
                          ? stored["invoice_id"]
                          : json(sales::nextNumber(c, tenant, "SALES_INVOICE", "INV", doc["invoice_date"]));
  doc["id"] = id;
  books::Posting posting(ctx.app, c, tenant);
  // The receipt is synced before the save, so the invoice is stored with its receipt_id, or with
  // null when there is none.
  doc["receipt_id"] = syncReceipt(ctx, c, posting, doc, built.receipt, stored.value("receipt_id", json()));
  resources::save(ctx.app, c, tenant, kFamily, id, doc);
  // Posted after the save and flushed once for the invoice and receipt together; the answer is the
  // reloaded record.
  posting.postDocument(kFamily, doc);
  posting.flush();
  return *resources::load(c, tenant, kFamily, id);
}

// Creation and follow-up fields come from the stored record, so an edit body cannot change them;
// the deletion markers are cleared.
void keepCreation(json& doc, const json& stored) {
  for (const char* kept : {"created_at", "created_by", "created_by_name", "delivery_status", "eway_bill_number",
                           "eway_bill_expiry", "source_quotation_id"})
    if (stored.contains(kept)) doc[kept] = stored[kept];
  doc["deleted_at"] = nullptr;
  doc["delete_remarks"] = nullptr;
}

// A fresh record starts with no number and no receipt; post() sees the null number and draws one.
json newRecord(Ctx& ctx, json doc, const char* status) {
  doc["status"] = status;
  doc["invoice_id"] = nullptr;
  doc["receipt_id"] = nullptr;
  doc["delivery_status"] = nullptr;
  doc["source_quotation_id"] = nullptr;
  doc["delete_remarks"] = nullptr;
  doc["created_by"] = ctx.principal().userId;
  doc["created_by_name"] = ctx.principal().name;
  return doc;
}

const json& objectBody(Ctx& ctx) {
  const json& b = ctx.body();
  if (!b.is_object()) fail(422, "The request body must be a JSON object.");
  return b;
}

json liveInvoice(db::Connection& c, int64_t tenant, int64_t id) {
  auto stored = resources::load(c, tenant, kFamily, id);
  // A soft-deleted invoice answers 404, the same as a missing one.
  if (!stored || (*stored)["deleted_at"].is_string()) fail(404, "Not found");
  return *stored;
}

bool isDraft(const json& doc) { return doc.value("status", json()) == kDraft; }

// Lists cached per filter are written with the invoice: its own and its receipts'.
void written(Ctx& ctx) {
  // Receipts are bumped too, since post and remove can make, change or delete one.
  ctx.app.bump(ctx.tenant(), kFamily);
  ctx.app.bump(ctx.tenant(), accounts::kReceipts);
}

Response create(Ctx& ctx) {
  ctx.require("sales_invoices.create");
  const json& b = objectBody(ctx);
  auto r = ctx.write([&](db::Connection& c) {
    Built built = build(ctx, c, b);
    guard(ctx, c, built);
    json doc = newRecord(ctx, built.doc, kActive);
    // Inserted first to get an id, then saved again by post() with its number and receipt;
    // built.doc takes the fields newRecord set, so that second save keeps them.
    int64_t id = resources::insert(ctx.app, c, ctx.tenant(), kFamily, doc, ctx.principal().userId);
    ctx.created(id);
    built.doc = doc;
    return Response::data(post(ctx, c, id, built, doc), 201);
  });
  written(ctx);
  return r;
}

// A draft: stored without a number, off the books, no guards until it is finalized.
Response createDraft(Ctx& ctx) {
  ctx.require("sales_invoices.create");
  const json& b = objectBody(ctx);
  auto r = ctx.write([&](db::Connection& c) {
    // A draft is checked like any invoice but skips guard and post.
    json doc = newRecord(ctx, build(ctx, c, b).doc, kDraft);
    int64_t id = resources::insert(ctx.app, c, ctx.tenant(), kFamily, doc, ctx.principal().userId);
    ctx.created(id);
    return Response::data(*resources::load(c, ctx.tenant(), kFamily, id), 201);
  });
  written(ctx);
  return r;
}

// A draft stays a draft; a posted invoice keeps its number and is taken off the books and posted again.
Response update(Ctx& ctx) {
  ctx.require("sales_invoices.edit");
  int64_t id = ctx.idParam();
  const json& b = objectBody(ctx);
  auto r = ctx.write([&](db::Connection& c) {
    int64_t tenant = ctx.tenant();
    json stored = liveInvoice(c, tenant, id);
    if (isDraft(stored)) {
      // A draft is rebuilt from the body and forced back to draft, with no number and no receipt.
      json doc = build(ctx, c, b).doc;
      keepCreation(doc, stored);
      doc["status"] = kDraft;
      doc["invoice_id"] = nullptr;
      doc["receipt_id"] = nullptr;
      resources::save(ctx.app, c, tenant, kFamily, id, doc);
      return Response::data(*resources::load(c, tenant, kFamily, id));
    }
    {
      // In its own scope so this Posting flushes before guard runs; otherwise guard would count
      // the invoice's own stock and balance against it.
      books::Posting posting(ctx.app, c, tenant);
      posting.unpostDocument(kFamily, id);
      if (auto receipt = util::intOrNull(stored.value("receipt_id", json())))
        posting.unpostDocument(accounts::kReceipts, *receipt);
      posting.flush();
    }
    Built built = build(ctx, c, b);
    guard(ctx, c, built);
    keepCreation(built.doc, stored);
    // The receipt was taken off above; post() changes or removes it to match.
    return Response::data(post(ctx, c, id, built, stored));
  });
  written(ctx);
  return r;
}

// Finalize: the draft, with the payment sent now, is checked, numbered and posted.
Response finalize(Ctx& ctx) {
  ctx.require("sales_invoices.create");
  int64_t id = ctx.idParam();
  const json& b = ctx.body();
  auto r = ctx.write([&](db::Connection& c) {
    int64_t tenant = ctx.tenant();
    json stored = liveInvoice(c, tenant, id);
    if (!isDraft(stored)) fail(422, "Only a draft invoice can be finalized.", "not_draft");
    // Starts from the stored draft and takes only the payment members from the request; a body
    // that is not an object is ignored, and the draft is finalized as saved.
    json body = stored;
    if (b.is_object()) {
      for (const char* key :
           {"payment_method_id", "is_cheque", "bank_account_upi_id", "reference_no", "receipt_amount",
            "receipt_payment_method_id", "receipt_is_cheque", "receipt_bank_account_upi_id", "receipt_reference_no"})
        if (b.contains(key)) body[key] = b[key];
    }
    Built built = build(ctx, c, body);
    guard(ctx, c, built);
    keepCreation(built.doc, stored);
    return Response::data(post(ctx, c, id, built, stored));
  });
  written(ctx);
  return r;
}

Response remove(Ctx& ctx) {
  ctx.require("sales_invoices.delete");
  int64_t id = ctx.idParam();
  std::optional<std::string> remarks;
  if (ctx.body().contains("remarks") && ctx.body()["remarks"].is_string()) remarks = ctx.body()["remarks"].get<std::string>();
  auto r = ctx.write([&](db::Connection& c) {
    int64_t tenant = ctx.tenant();
    json stored = liveInvoice(c, tenant, id);
    // The invoice is soft-deleted first; then its posting, and any receipt's posting, are taken
    // off in one Posting, and the receipt is soft-deleted too.
    resources::softDelete(ctx.app, c, tenant, kFamily, id, remarks);
    // Taken off the books with its receipt; the goods come back.
    books::Posting posting(ctx.app, c, tenant);
    posting.unpostDocument(kFamily, id);
    if (auto receipt = util::intOrNull(stored.value("receipt_id", json()))) {
      posting.unpostDocument(accounts::kReceipts, *receipt);
      resources::softDelete(ctx.app, c, tenant, accounts::kReceipts, *receipt, std::string("Invoice deleted"));
    }
    posting.flush();
    return Response::data({{"id", id}, {"message", "Deleted."}});
  });
  written(ctx);
  return r;
}

// What "Copy from Invoice" takes: the header and lines, without number, state or money received.
Response copyData(Ctx& ctx) {
  // Either the view right or the create right is enough, so a user creating invoices can copy from
  // one.
  if (!ctx.can("sales_invoices.view") && !ctx.can("sales_invoices.create")) ctx.require("sales_invoices.view");
  auto lease = ctx.app.db.reader();
  json s = liveInvoice(*lease, ctx.tenant(), ctx.idParam());
  json out = json::object();
  // The number, status, totals and receipt fields are left out, so the copy is worked out and
  // numbered afresh.
  for (const char* key : {"customer_id",       "customer",          "customer_name",  "customer_phone",
                          "warehouse_id",      "invoice_date",      "due_date",       "email",
                          "narration",         "dispatch_type",     "fare",           "discount_type",
                          "discount_value",    "payment_method_id", "is_cheque",      "bank_account_upi_id",
                          "order_no",          "challan_no",        "transporter_id", "distance_km",
                          "is_export",         "export_type",       "port_code",      "shipping_bill_no",
                          "shipping_bill_date"})
    out[key] = s.value(key, json());
  out["id"] = s["id"];
  out["items"] = json::array();
  // Lines carry only what the editor needs to enter them again, and quantities are copied as
  // positive values.
  for (const auto& l : s.value("items", json::array())) {
    out["items"].push_back({{"item_id", l.value("item_id", json())},
                            {"item", l.value("item", json())},
                            {"unit_id", l.value("unit_id", json())},
                            {"quantity", std::fabs(util::numberOr(l.value("quantity", json()), 0))},
                            {"unit_price", l.value("unit_price", json())},
                            {"conversion_rate", l.value("conversion_rate", json())},
                            {"tax_id", l.value("tax_id", json())}});
  }
  return Response::data(out);
}

}  // namespace

void registerRoutes(App& app) {
  auto& r = app.router;
  r.post(kFamily, create);
  r.post(std::string(kFamily) + "/drafts", createDraft);
  r.put(std::string(kFamily) + "/:id", update);
  r.post(std::string(kFamily) + "/:id/finalize", finalize);
  r.del(std::string(kFamily) + "/:id", remove);
  r.get(std::string(kFamily) + "/:id/copy-data", copyData);
}

}  // namespace tulvar::invoices
