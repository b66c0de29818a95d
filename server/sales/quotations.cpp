// Quotations: the family's columns, writing one from the editor, the status rule, the delete rule
// and the conversion into an invoice.
#include "sales/quotations.h"

#include <regex>

#include "books/books.h"
#include "books/money.h"
#include "core/today.h"
#include "resources/engine.h"
#include "sales/body.h"
#include "sales/lines.h"
#include "sales/numbering.h"
#include "sales/tax.h"
#include "settings/settings.h"

namespace tulvar::quotations {

namespace {

// Reads a field as text through util::textOr, falling back to an empty string, so a missing key or
// a null value both come back as "" and callers can test with empty().
std::string text(const json& doc, const char* key) { return util::textOr(doc.value(key, json()), ""); }

const json& arrayOf(const json& doc, const char* key) {
  // A shared empty array is returned when the key is missing or is not an array, so callers can
  // loop or call empty() without checking first; the reference stays valid because the object is
  // static.
  static const json empty = json::array();
  auto it = doc.find(key);
  return it != doc.end() && it->is_array() ? *it : empty;
}

// A quotation counts as walk-in whenever customer_id is absent, null or not read as an integer by
// util::intOrNull; this test picks both the payment rules and whether the conversion becomes a POS
// invoice.
bool walkIn(const json& q) { return !util::intOrNull(q.value("customer_id", json())).has_value(); }

std::string customerName(const json& q) {
  auto it = q.find("customer");
  // The embedded customer summary's name comes first, and the loose customer_name field is used
  // only when that summary is missing or has no name.
  std::string name = it != q.end() && it->is_object() ? text(*it, "name") : "";
  return name.empty() ? text(q, "customer_name") : name;
}

// The payment of a converted quotation: the account (checked live), and whether it settles the
// bill now (anything but the credit account) or leaves it on the customer.
struct Payment {
  // Holds the loaded payment-method record; it is replaced only after that record has passed every
  // check below.
  json account;  // null: unpaid, on credit
  bool settles = false;
};

// Checks run in this order: no method given is allowed only for a named customer, then the method
// must load, not be soft-deleted and be active, and then a credit method is refused for a walk-in.
// A missing is_active counts as active.
Payment paymentOf(db::Connection& c, int64_t tenant, const json& q, const json& body) {
  Payment p;
  // An absent, null or non-integer payment_method_id all count as no method, which leaves the bill
  // unpaid and on the customer's account.
  auto id = util::intOrNull(body.value("payment_method_id", json()));
  if (!id) {
    if (walkIn(q)) failFields({{"payment_method_id", {"A walk-in sale must be paid; choose a payment method."}}});
    return p;
  }
  auto account = resources::load(c, tenant, "master/payment-methods", *id);
  if (!account || (*account)["deleted_at"].is_string() || !account->value("is_active", true))
    failFields({{"payment_method_id", {"The payment method is not available."}}});
  std::string type = text(*account, "type");
  if (type == "credit" && walkIn(q)) failFields({{"payment_method_id", {"Credit not available for walk-in customers"}}});
  p.account = *account;
  // Any type other than "credit" settles the bill at once, so convert records a payment
  // transaction and a receipt for the full bill amount.
  p.settles = type != "credit";
  return p;
}

// The error messages handed to sales::readLines, so problems with quotation lines are reported in
// the quotation's own wording.
const sales::LineTexts kQuotationLineTexts = {"Add at least one item",           "Item is required",
                                              "Quantity must be greater than 0", "Unit price must be positive",
                                              "The selected tax is invalid.",    0.01};

// A 10-digit Indian mobile: the first digit 6 to 9.
bool indianMobile(const std::string& phone) {
  // regex_match must match the whole string, so "9876543210" passes while "+919876543210", "98765
  // 43210" and "5876543210" all fail.
  static const std::regex mobile("[6-9][0-9]{9}");
  return std::regex_match(phone, mobile);
}

// Validates a quotation body and builds the record with the server's own figures: each line's tax
// unrounded, the exclusive tax after the discount, and the round-off as the user typed it.
json build(Ctx& ctx, db::Connection& c, const json& b) {
  // Field errors are collected in errs and thrown together at raiseIfAny, so one request reports
  // every bad field rather than only the first one.
  int64_t tenant = ctx.tenant();
  FieldErrors errs;
  json customer = nullptr;
  if (!b.value("customer_id", json()).is_null()) {
    // Only a live party record counts; when the lookup fails, customer stays null and the error is
    // recorded against customer_id.
    customer = sales::liveRecord(c, tenant, "master/parties", b["customer_id"]);
    if (customer.is_null()) errs.add("customer_id", "The selected customer is invalid.");
  }
  // The typed name and phone are read only when no customer record was found; with a valid
  // customer, both are taken from the party record further down.
  json name = customer.is_null() ? sales::optText(b, "customer_name") : json(nullptr);
  json phone = customer.is_null() ? sales::optText(b, "customer_phone") : json(nullptr);
  sales::maxLength(name, 150, "customer_name", "The name may not be greater than 150 characters.", errs);
  // A phone is demanded only when no customer_id was sent at all; if an id was sent but did not
  // resolve, that error is already recorded and the phone is not checked.
  if (customer.is_null() && b.value("customer_id", json()).is_null()) {
    if (phone.is_null()) {
      errs.add("customer_phone", "Phone number is required for walk-in");
    } else if (!indianMobile(phone.get<std::string>())) {
      errs.add("customer_phone", "Enter a valid 10-digit Indian mobile number");
    }
  }
  json warehouse = sales::liveRecord(c, tenant, "master/warehouses", b.value("warehouse_id", json()));
  if (warehouse.is_null()) errs.add("warehouse_id", "Warehouse is required");
  std::string date = util::textOr(b.value("quotation_date", json()), "");
  if (date.empty()) {
    errs.add("quotation_date", "Date is required");
  } else if (!util::isIsoDate(date)) {
    errs.add("quotation_date", "The date must be in YYYY-MM-DD form.");
  }
  json validUntil = sales::optText(b, "valid_until");
  if (validUntil.is_string() && !util::isIsoDate(validUntil.get<std::string>()))
    errs.add("valid_until", "The date must be in YYYY-MM-DD form.");
  json email = sales::optText(b, "email");
  // The email check is kept loose: any value containing '@' and at most 255 characters is
  // accepted.
  if (email.is_string() && (email.get<std::string>().find('@') == std::string::npos || email.get<std::string>().size() > 255))
    errs.add("email", "Invalid email address");
  double fare = sales::optNumber(b, "fare", 0);
  // Written as a negated comparison so that a NaN fare is rejected as well as a negative one.
  if (!(fare >= 0)) errs.add("fare", "Fare must be positive");
  sales::Discount discount = sales::readDiscount(ctx, b, errs);
  double roundOff = sales::readRoundOff(b, errs);
  // Whether tax applies is read from the company settings on every build and defaults to off when
  // the setting is missing.
  bool taxOn = settings::get(c, tenant, "company").value("tax_enabled", false);
  auto read = sales::readLines(c, tenant, b.value("items", json()), errs, kQuotationLineTexts, taxOn);
  // Nothing below this line runs on bad input, so totals are worked out only from lines that were
  // read successfully.
  errs.raiseIfAny();

  // sales::quotationTotals works from the parsed lines together with the discount, fare and
  // round-off; its per-line tax list is written back onto the stored lines by index.
  auto t = sales::quotationTotals(read.lines, discount.type, discount.value, fare, roundOff);
  // A negative net can only come about through the discount or the round-off, and the error is
  // reported under round_off.
  if (t.net < 0) failFields({{"round_off", {"Bill amount must be positive"}}});
  // read.stored and t.lineTax are matched by position, so both must come from the same line order
  // produced by readLines.
  for (size_t i = 0; i < read.stored.size(); ++i) read.stored[i]["tax_amount"] = t.lineTax[i];
  return {{"quotation_date", date},
          {"valid_until", validUntil},
          {"customer_id", customer.is_null() ? json(nullptr) : customer["id"]},
          {"customer", customer.is_null() ? json(nullptr) : sales::customerSummary(customer)},
          {"customer_name", customer.is_null() ? name : customer.value("name", json())},
          {"customer_phone", customer.is_null() ? phone : customer.value("phone", json())},
          {"warehouse_id", warehouse["id"]},
          {"warehouse", {{"id", warehouse["id"]}, {"name", warehouse.value("name", "")}}},
          {"email", email},
          {"narration", sales::optText(b, "narration")},
          {"items", read.stored},
          {"fare", fare},
          {"discount_type", discount.given() ? json(discount.type) : json(nullptr)},
          {"discount_value", discount.given() ? json(discount.value) : json(nullptr)},
          {"discount_amount", money::rupees(t.discount)},
          {"sales_value", money::rupees(t.subtotal)},
          {"tax_amount", money::rupees(t.taxAmount)},
          {"round_off", money::rupees(t.roundOff)},
          {"bill_amount", money::rupees(t.net)}};
}

// Any JSON value other than an object, such as an array or a bare string, is refused with 422
// before any database work starts.
const json& objectBody(Ctx& ctx) {
  const json& b = ctx.body();
  if (!b.is_object()) fail(422, "The request body must be a JSON object.");
  return b;
}

Response create(Ctx& ctx) {
  ctx.require("quotations.create");
  const json& b = objectBody(ctx);
  auto r = ctx.write([&](db::Connection& c) {
    json doc = build(ctx, c, b);
    // The number comes from the "QUOTATION" series with the "QT" prefix and is passed the
    // quotation date; it is drawn inside the same write callback as the insert.
    doc["quotation_id"] = sales::nextNumber(c, ctx.tenant(), "QUOTATION", "QT", doc["quotation_date"]);
    // Every new quotation starts as a draft with no linked invoice; only convert later sets status
    // to converted and fills invoice_id.
    doc["status"] = "draft";
    doc["invoice_id"] = nullptr;
    doc["delete_remarks"] = nullptr;
    doc["created_by"] = ctx.principal().userId;
    doc["created_by_name"] = ctx.principal().name;
    int64_t id = resources::insert(ctx.app, c, ctx.tenant(), kFamily, doc, ctx.principal().userId);
    ctx.created(id);
    // The record is loaded back after the insert, so the response carries whatever
    // resources::insert added to it.
    return Response::data(*resources::load(c, ctx.tenant(), kFamily, id), 201);
  });
  // The family is bumped only after ctx.write has returned; a failure inside the callback stops
  // the handler before this line.
  ctx.app.bump(ctx.tenant(), kFamily);
  return r;
}

json liveQuotation(db::Connection& c, int64_t tenant, int64_t id) {
  auto stored = resources::load(c, tenant, kFamily, id);
  // Missing and soft-deleted quotations both answer 404, so a deleted quotation behaves as if it
  // had never existed.
  if (!stored || (*stored)["deleted_at"].is_string()) fail(404, "Not found");
  return *stored;
}

// Only a draft or sent quotation, not past its day, is edited; it keeps its number and status.
Response update(Ctx& ctx) {
  ctx.require("quotations.edit");
  int64_t id = ctx.idParam();
  const json& b = objectBody(ctx);
  auto r = ctx.write([&](db::Connection& c) {
    int64_t tenant = ctx.tenant();
    json stored = liveQuotation(c, tenant, id);
    std::string status = text(stored, "status");
    // A quotation past its valid_until day is locked even while its status still reads draft or
    // sent, because expired compares the date with the tenant's today.
    if ((status != "draft" && status != "sent") || expired(stored, tenantToday(ctx.app, c, tenant)))
      fail(422, "Only a draft or sent quotation can be edited.", "locked");
    json doc = build(ctx, c, b);
    // build returns a fresh document, so the number, status, invoice link and creation details are
    // copied back from the stored record; without this step an edit would erase them.
    for (const char* kept : {"quotation_id", "status", "invoice_id", "created_at", "created_by", "created_by_name"})
      if (stored.contains(kept)) doc[kept] = stored[kept];
    // Both fields are cleared because the stored record's other fields are not carried over into
    // the saved document.
    doc["deleted_at"] = nullptr;
    doc["delete_remarks"] = nullptr;
    resources::save(ctx.app, c, tenant, kFamily, id, doc);
    return Response::data(*resources::load(c, tenant, kFamily, id));
  });
  ctx.app.bump(ctx.tenant(), kFamily);
  return r;
}

// The one status change offered: rejecting a quotation that is still open (draft, sent or accepted).
Response changeStatus(Ctx& ctx) {
  ctx.require("quotations.edit");
  int64_t id = ctx.idParam();
  const json& b = objectBody(ctx);
  std::string wanted = util::textOr(b.value("status", json()), "");
  auto r = ctx.write([&](db::Connection& c) {
    int64_t tenant = ctx.tenant();
    json stored = liveQuotation(c, tenant, id);
    std::string status = text(stored, "status");
    // The lock is checked before the wanted status, so an edit to a locked quotation returns
    // "locked" whatever status was asked for.
    if (status == "converted" || status == "rejected" || expired(stored, tenantToday(ctx.app, c, tenant)))
      fail(422, "The status of a converted, rejected or expired quotation cannot be changed.", "locked");
    // Any value other than "rejected", including an empty or missing status, is refused as a field
    // error.
    if (wanted != "rejected") failFields({{"status", {"A quotation can only be rejected from here."}}});
    stored["status"] = wanted;
    resources::save(ctx.app, c, tenant, kFamily, id, stored);
    return Response::data(*resources::load(c, tenant, kFamily, id));
  });
  ctx.app.bump(ctx.tenant(), kFamily);
  return r;
}

}  // namespace

// Converted is never expired and an explicit "expired" status always is; otherwise the first ten
// characters of valid_until are compared as text with today, which orders correctly only because
// both are YYYY-MM-DD strings. An empty valid_until never expires.
bool expired(const json& q, const std::string& today) {
  std::string status = text(q, "status");
  if (status == "converted") return false;
  if (status == "expired") return true;
  std::string until = text(q, "valid_until");
  return !until.empty() && until.substr(0, 10) < today;
}

json convert(App& app, db::Connection& c, int64_t tenant, int64_t id, const json& body, int64_t userId,
             const std::string& userName) {
  // The checks run in a fixed order (missing, converted, rejected, expired, no lines), so a
  // converted quotation reports already_converted even when its date has also passed.
  auto found = resources::load(c, tenant, kFamily, id);
  if (!found || (*found)["deleted_at"].is_string()) fail(404, "Not found");
  const json& q = *found;
  std::string status = text(q, "status");
  std::string today = tenantToday(app, c, tenant);
  if (status == "converted") fail(422, "This quotation has already been converted.", "already_converted");
  if (status == "rejected") fail(422, "A rejected quotation cannot be converted.", "rejected");
  if (expired(q, today)) fail(422, "This quotation has expired and cannot be converted.", "expired");
  if (arrayOf(q, "items").empty()) fail(422, "A quotation without lines cannot be converted.", "no_lines");

  // A missing or null invoice_date falls back to the tenant's today; any other value must be an
  // ISO date or the request fails on that field.
  std::string date = body.contains("invoice_date") && !body["invoice_date"].is_null() ? text(body, "invoice_date") : today;
  if (!util::isIsoDate(date)) failFields({{"invoice_date", {"The date must be in YYYY-MM-DD form."}}});
  // The payment is checked before any number is drawn or any record is written.
  Payment payment = paymentOf(c, tenant, q, body);

  // The figures are worked again from the lines, as any sale's are; the round-off is the one the
  // quotation kept.
  std::string businessState = settings::get(c, tenant, "company").value("state_code", "27");
  std::string partyState;
  // partyState stays empty for a walk-in or a customer without a state code; place_of_supply then
  // uses the business state.
  if (q.contains("customer") && q["customer"].is_object()) partyState = text(q["customer"], "state_code");
  std::vector<sales::Line> lines;
  for (const auto& l : arrayOf(q, "items")) {
    // Missing quantity, price or rate all read as 0, and inclusive pricing is off unless the line
    // says otherwise.
    lines.push_back({util::numberOr(l.value("quantity", json()), 0), util::numberOr(l.value("unit_price", json()), 0),
                     util::numberOr(l.value("tax_rate", json()), 0), l.value("is_tax_inclusive", false)});
  }
  // Rounding::None leaves preRound unrounded, so the quotation's own round-off can be added to it
  // below.
  auto t = sales::compute(lines, text(q, "discount_type"), util::numberOr(q.value("discount_value", json()), 0),
                          util::numberOr(q.value("fare", json()), 0), businessState, partyState, sales::Rounding::None);
  // The stored round-off is taken in paise, so a round_off of -0.40 becomes -40 and a preRound of
  // 10000 gives a bill of 9960, sent back as 99.60.
  int64_t roundOff = money::toPaise(util::numberOr(q.value("round_off", json()), 0));
  int64_t bill = t.preRound + roundOff;
  json items = arrayOf(q, "items");
  // t.lines is indexed in the same order as lines was built from the same items array, so each
  // quotation line receives its own discount and GST split.
  for (size_t i = 0; i < items.size(); ++i) {
    items[i]["discount_amount"] = money::rupees(t.lines[i].discount);
    items[i]["tax_amount"] = money::rupees(t.lines[i].tax);
    items[i]["cgst_amount"] = money::rupees(t.lines[i].cgst);
    items[i]["sgst_amount"] = money::rupees(t.lines[i].sgst);
    items[i]["igst_amount"] = money::rupees(t.lines[i].igst);
  }

  // A walk-in quotation becomes a POS invoice with its own number series; a named customer's
  // becomes a sales invoice.
  bool pos = walkIn(q);
  std::string family = pos ? "sales/pos-invoices" : "sales/invoices";
  json account = payment.account.is_null() ? json(nullptr)
                                           : json{{"id", payment.account["id"]},
                                                  {"name", payment.account.value("name", json())},
                                                  {"type", payment.account.value("type", json())}};
  // Only a JSON true marks a cheque; a string such as "true" is not taken as one.
  bool cheque = body.value("is_cheque", false) == true;
  json transactions = json::array();
  // A credit sale gets no transaction at all; a settling method gets one transaction for the whole
  // bill, dated on the invoice date.
  if (payment.settles) {
    transactions.push_back({{"payment_method_id", account["id"]},
                            {"payment_method", account},
                            {"payment_method_upi_id", body.value("bank_account_upi_id", json())},
                            {"is_cheque", cheque},
                            {"reference_no", body.value("reference_no", json())},
                            {"amount", money::rupees(bill)},
                            {"transaction_date", date}});
  }
  // The invoice is created as active rather than as a draft, due on its own date, and marked as
  // store pickup.
  json invoice = {{"invoice_id", pos ? sales::nextNumber(c, tenant, "POS", "POS", date)
                                     : sales::nextNumber(c, tenant, "SALES_INVOICE", "INV", date)},
                  {"status", "ACTIVE"},
                  {"draft", false},
                  {"invoice_date", date},
                  {"due_date", date},
                  {"customer_id", q.value("customer_id", json())},
                  {"customer", q.value("customer", json())},
                  {"customer_name", customerName(q)},
                  {"customer_phone", q.value("customer_phone", json())},
                  {"warehouse_id", q.value("warehouse_id", json())},
                  {"warehouse", q.value("warehouse", json())},
                  {"dispatch_type", "store_pickup"},
                  {"delivery_status", nullptr},
                  {"narration", q.value("narration", json())},
                  {"items", items},
                  {"fare", money::rupees(t.fare)},
                  {"discount_type", q.value("discount_type", json())},
                  {"discount_value", q.value("discount_value", json())},
                  {"discount_amount", money::rupees(t.discount)},
                  {"sales_value", money::rupees(t.subtotal)},
                  {"tax_amount", money::rupees(t.taxAmount)},
                  {"cgst_amount", money::rupees(t.cgst)},
                  {"sgst_amount", money::rupees(t.sgst)},
                  {"igst_amount", money::rupees(t.igst)},
                  {"is_inter_state", t.interState},
                  {"place_of_supply", partyState.empty() ? businessState : partyState},
                  {"round_off", money::rupees(roundOff)},
                  {"bill_amount", money::rupees(bill)},
                  {"receipt_amount", payment.settles ? money::rupees(bill) : 0.0},
                  {"payment_method_id", account.is_null() ? json(nullptr) : account["id"]},
                  {"payment_method", account},
                  {"payment_method_upi_id", payment.settles ? body.value("bank_account_upi_id", json()) : json(nullptr)},
                  {"is_cheque", payment.settles && cheque},
                  {"payment_transactions", transactions},
                  {"transporter_id",
                   util::intOrNull(body.value("transporter_id", json())).has_value() ? body["transporter_id"] : json(nullptr)},
                  {"distance_km", body.value("distance_km", json()).is_number() ? body["distance_km"] : json(nullptr)},
                  {"source_quotation_id", id},
                  {"source_quotation_number", q.value("quotation_id", json())},
                  {"delete_remarks", nullptr},
                  {"created_by", userId},
                  {"created_by_name", userName}};
  // Transport details given with the conversion travel on the invoice.
  for (const char* key : {"vehicle_number", "transport_mode", "lr_number", "lr_date", "dispatch_date", "order_no", "challan_no"})
    invoice[key] = sales::optText(body, key);
  // The id read from invoice later on, when linking the quotation and in the route's response,
  // depends on this insert having set it on the document.
  resources::insertInto(app, c, tenant, family, invoice, userId);
  // The sale is posted to the books in the same write as the invoice; flush must follow
  // postDocument for the posting to be written.
  books::Posting posting(app, c, tenant);
  posting.postDocument(family, invoice);
  posting.flush();

  // The quotation is marked converted only after the invoice and its posting have been written,
  // and it keeps both the invoice number and the record id.
  json done = q;
  done["status"] = "converted";
  done["invoice_id"] = invoice["invoice_id"];
  done["converted_invoice_id"] = invoice["id"];
  done["converted_invoice_type"] = pos ? "POS" : "SALES_INVOICE";
  // app.stamp() supplies the conversion time, and the quotation is saved once with all of these
  // fields.
  done["converted_at"] = app.stamp();
  resources::save(app, c, tenant, kFamily, id, done);
  return invoice;
}

void declareFamily() {
  resources::declare({.name = kFamily,
                      .permission = "quotations",
                      .dated = true,
                      .partyKeys = {"customer_ids", "customer_id"},
                      .columns =
                          [](const json& b) {
                            resources::Columns col;
                            // docDate stays unset for a quotation whose date is missing or not
                            // ISO, so such a record carries no date column.
                            if (util::isIsoDate(text(b, "quotation_date"))) col.docDate = text(b, "quotation_date");
                            col.partyId = util::intOrNull(b.value("customer_id", json()));
                            col.warehouseId = util::intOrNull(b.value("warehouse_id", json()));
                            col.status = text(b, "status");
                            // The listed amount is the stored bill_amount, and 0 when that field
                            // is missing or not a number.
                            col.amount = util::numberOr(b.value("bill_amount", json()), 0);
                            col.number = text(b, "quotation_id");
                            std::string name;
                            if (b.contains("customer") && b["customer"].is_object()) name = text(b["customer"], "name");
                            if (name.empty()) name = text(b, "customer_name");
                            // The search text joins number, name and phone and is lowercased, so a
                            // search by any of the three, in any case, can match.
                            col.search = util::lower(col.number.value_or("") + " " + name + " " + text(b, "customer_phone"));
                            return col;
                          },
                      .deletable =
                          [](const json& b) {
                            // Only converted quotations are protected from deletion; drafts, sent,
                            // rejected and expired ones can all be deleted.
                            if (text(b, "status") == "converted")
                              fail(422, "A converted quotation cannot be deleted.", "converted");
                          }});
}

void registerRoutes(App& app) {
  app.router.post(kFamily, create);
  app.router.put(std::string(kFamily) + "/:id", update);
  app.router.patch(std::string(kFamily) + "/:id/status", changeStatus);
  // Converting needs the invoice-creation permission, not a quotation permission, because the
  // visible result is a new invoice.
  app.router.post(std::string(kFamily) + "/:id/convert", [](Ctx& ctx) {
    ctx.require("sales_invoices.create");
    const json& body = ctx.body();
    if (!body.is_object()) fail(422, "The request body must be a JSON object.");
    std::string family;
    auto r = ctx.write([&](db::Connection& c) {
      json invoice = convert(ctx.app, c, ctx.tenant(), ctx.idParam(), body, ctx.principal().userId, ctx.principal().name);
      ctx.created(invoice["id"].get<int64_t>());
      // The family is worked out again from the invoice, which carries the quotation's
      // customer_id, so it agrees with the family convert chose.
      family = walkIn(invoice) ? "sales/pos-invoices" : "sales/invoices";
      return Response::data({{"id", invoice["id"]},
                             {"invoice_id", invoice["invoice_id"]},
                             {"bill_amount", invoice["bill_amount"]},
                             {"type", walkIn(invoice) ? "POS" : "SALES_INVOICE"}},
                            201);
    });
    // The books' flush bumps the parties, accounts and items it touched.
    ctx.app.bump(ctx.tenant(), kFamily);
    // family is set only inside the write callback, so the invoice family is bumped only when the
    // conversion got that far.
    if (!family.empty()) ctx.app.bump(ctx.tenant(), family);
    return r;
  });
}

}  // namespace tulvar::quotations
