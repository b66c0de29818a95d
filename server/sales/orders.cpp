/*
 * Validates, prices and stores sales orders, and tells the resource engine how to index and guard
 * them. build checks a body and collects its field errors to raise them together. It then works
 * the totals with sales::compute without rounding and adds the user's round-off to the bill.
 * create and update both run build inside ctx.write. create takes an SO number from the
 * SALES_ORDER sequence and starts the order as pending; update copies the number, status,
 * conversion and creator fields over from the stored record.
 */
#include "sales/orders.h"

#include "books/money.h"
#include "resources/engine.h"
#include "sales/body.h"
#include "sales/lines.h"
#include "sales/numbering.h"
#include "sales/tax.h"
#include "settings/settings.h"

namespace tulvar::orders {

namespace {

using sales::optText;

std::string text(const json& doc, const char* key) { return util::textOr(doc.value(key, json()), ""); }

const sales::LineTexts kOrderLineTexts = {"At least one item is required",   "Item is required",
                                          "Quantity must be greater than 0", "Unit price must be positive",
                                          "The selected tax is invalid.",    0.01};

// Validates an order body and builds the record with the server's own figures: the invoice's
// computation, with the round-off the user kept inside the bill.
json build(Ctx& ctx, db::Connection& c, const json& b) {
  int64_t tenant = ctx.tenant();
  // Checks only add to errs until raiseIfAny after the line checks, so one request reports every
  // bad field at once.
  FieldErrors errs;
  // liveRecord yields null when it finds no record; the test's body with customer_id null gets
  // "Customer is required".
  json customer = sales::liveRecord(c, tenant, "master/parties", b.value("customer_id", json()));
  if (customer.is_null()) errs.add("customer_id", "Customer is required");
  json warehouse = sales::liveRecord(c, tenant, "master/warehouses", b.value("warehouse_id", json()));
  if (warehouse.is_null()) errs.add("warehouse_id", "Warehouse is required");
  // The order date is sent as invoice_date: create numbers the order by it and the columns hook
  // indexes it as the document date.
  std::string date = util::textOr(b.value("invoice_date", json()), "");
  if (date.empty()) {
    errs.add("invoice_date", "Order date is required");
  } else if (!util::isIsoDate(date)) {
    errs.add("invoice_date", "The order date must be a date in YYYY-MM-DD form.");
  }
  json due = optText(b, "due_date");
  if (due.is_string() && !util::isIsoDate(due.get<std::string>())) {
    errs.add("due_date", "The due date must be a date in YYYY-MM-DD form.");
  } else if (due.is_string() && util::isIsoDate(date) && due.get<std::string>() < date) {
    errs.add("due_date", "Due date must be after or equal to order date");
  }
  for (const char* key : {"lr_date", "dispatch_date"}) {
    json d = optText(b, key);
    if (d.is_string() && !util::isIsoDate(d.get<std::string>())) errs.add(key, "The date must be in YYYY-MM-DD form.");
  }
  json email = optText(b, "email");
  if (email.is_string() && (email.get<std::string>().find('@') == std::string::npos || email.get<std::string>().size() > 255))
    errs.add("email", "Invalid email address");
  json fulfillment = optText(b, "fulfillment_type");
  if (!fulfillment.is_null() && fulfillment != "store_pickup" && fulfillment != "delivery")
    errs.add("fulfillment_type", "Fulfillment must be store pickup or delivery.");
  sales::maxLength(optText(b, "vehicle_number"), 20, "vehicle_number",
                   "The vehicle number may not be greater than 20 characters.", errs);
  sales::maxLength(optText(b, "lr_number"), 50, "lr_number", "The LR number may not be greater than 50 characters.", errs);
  double fare = sales::optNumber(b, "fare", 0);
  // Written as !(fare >= 0) so a NaN fails along with negatives.
  if (!(fare >= 0)) errs.add("fare", "Fare must be positive");
  sales::Discount discount = sales::readDiscount(ctx, b, errs);
  // The test expects a round-off of 1.5 to be refused as a rupee or more either way.
  double roundOff = sales::readRoundOff(b, errs);
  json account = nullptr;
  // A method is required, must be found, and must not be inactive; a body without is_active counts
  // as active.
  if (b.value("payment_method_id", json()).is_null()) {
    errs.add("payment_method_id", "Payment method is required");
  } else {
    account = sales::liveRecord(c, tenant, "master/payment-methods", b["payment_method_id"]);
    if (account.is_null() || !account.value("is_active", true))
      errs.add("payment_method_id", "The selected payment method is invalid.");
  }

  json company = settings::get(c, tenant, "company");
  // The company's tax_enabled setting, off when missing, goes to readLines with the lines.
  bool taxOn = company.value("tax_enabled", false);
  json items = b.value("items", json());
  auto read = sales::readLines(c, tenant, items, errs, kOrderLineTexts, taxOn);
  // An order line carries its item's own tax or none.
  if (items.is_array()) {
    for (size_t i = 0; i < items.size(); ++i) {
      const json& l = items[i];
      if (!l.is_object() || l.value("tax_id", json()).is_null()) continue;
      json item = sales::liveRecord(c, tenant, "master/items", l.value("item_id", json()));
      if (!item.is_null() && util::intOrNull(item.value("tax_id", json())) != util::intOrNull(l["tax_id"]))
        errs.add("items." + std::to_string(i) + ".tax_id", "An order line takes its item's own tax.");
    }
  }
  errs.raiseIfAny();

  std::string businessState = util::textOr(company.value("state_code", json()), "");
  std::string partyState = util::textOr(customer.value("state_code", json()), "");
  // Rounding::None leaves the bill as computed so the typed round-off can be added: the test's 118
  // plus 21.24 tax is 139.24, and -0.24 makes 139.
  auto t = sales::compute(read.lines, discount.type, discount.value, fare, businessState, partyState, sales::Rounding::None);
  sales::applyLineFigures(read.stored, t);
  // Round-off and bill are in integer paise. A negative bill is refused under round_off on its
  // own, after the other checks have passed.
  int64_t off = money::toPaise(roundOff);
  int64_t bill = t.billAmount + off;
  if (bill < 0) failFields({{"round_off", {"Bill amount must be positive"}}});

  // place_of_supply is the customer's state, or else the company's. The discount fields are null
  // when no discount was given. is_cheque stays false for a credit-type method whatever the body
  // says.
  json doc = {
      {"invoice_date", date},
      {"due_date", due},
      {"customer_id", customer["id"]},
      {"customer", sales::customerSummary(customer)},
      {"warehouse_id", warehouse["id"]},
      {"warehouse", {{"id", warehouse["id"]}, {"name", warehouse.value("name", "")}}},
      {"email", email},
      {"narration", optText(b, "narration")},
      {"fulfillment_type", fulfillment},
      {"items", read.stored},
      {"fare", money::rupees(t.fare)},
      {"discount_type", discount.given() ? json(discount.type) : json(nullptr)},
      {"discount_value", discount.given() ? json(discount.value) : json(nullptr)},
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
      {"payment_method", {{"id", account["id"]}, {"name", account.value("name", "")}, {"type", account.value("type", "")}}},
      {"is_cheque", account.value("type", "") != "credit" && b.value("is_cheque", json()) == true},
      {"bank_account_upi_id", optText(b, "bank_account_upi_id")},
      {"reference_no", optText(b, "reference_no")}};
  for (const char* kept : {"vehicle_number", "transport_mode", "lr_number", "lr_date", "dispatch_date"})
    doc[kept] = optText(b, kept);
  // transporter_id is kept only when util::intOrNull reads an integer from it; otherwise it is
  // null.
  doc["transporter_id"] = util::intOrNull(b.value("transporter_id", json())).has_value() ? b["transporter_id"] : json(nullptr);
  return doc;
}

const json& objectBody(Ctx& ctx) {
  const json& b = ctx.body();
  if (!b.is_object()) fail(422, "The request body must be a JSON object.");
  return b;
}

Response create(Ctx& ctx) {
  ctx.require("sales_orders.create");
  const json& b = objectBody(ctx);
  auto r = ctx.write([&](db::Connection& c) {
    json doc = build(ctx, c, b);
    // The number is taken only after build has passed, in the same write as the insert.
    doc["order_id"] = sales::nextNumber(c, ctx.tenant(), "SALES_ORDER", "SO", doc["invoice_date"]);
    doc["status"] = "pending";
    doc["converted_at"] = nullptr;
    doc["delete_remarks"] = nullptr;
    doc["created_by"] = ctx.principal().userId;
    doc["created_by_name"] = ctx.principal().name;
    int64_t id = resources::insert(ctx.app, c, ctx.tenant(), kFamily, doc, ctx.principal().userId);
    ctx.created(id);
    return Response::data(*resources::load(c, ctx.tenant(), kFamily, id), 201);
  });
  // bump runs only once ctx.write has returned; a throw inside the write skips it.
  ctx.app.bump(ctx.tenant(), kFamily);
  return r;
}

// An order keeps its number until it has become an invoice; after that it is read-only.
Response update(Ctx& ctx) {
  ctx.require("sales_orders.edit");
  int64_t id = ctx.idParam();
  const json& b = objectBody(ctx);
  auto r = ctx.write([&](db::Connection& c) {
    int64_t tenant = ctx.tenant();
    auto stored = resources::load(c, tenant, kFamily, id);
    // A missing order is a 404, and so is a soft-deleted one, whose deleted_at is text.
    if (!stored || (*stored)["deleted_at"].is_string()) fail(404, "Not found");
    // Once converted_at is set the order is read-only; the 422 carries the code "converted".
    if (!(*stored)["converted_at"].is_null()) fail(422, "A converted order cannot be edited.", "converted");
    json doc = build(ctx, c, b);
    // build makes none of these, so without this copy the save would drop the number, status and
    // creator. Keys the stored order lacks stay as build left them.
    for (const char* kept : {"order_id", "status", "converted_at", "created_at", "created_by", "created_by_name"})
      if (stored->contains(kept)) doc[kept] = (*stored)[kept];
    doc["deleted_at"] = nullptr;
    doc["delete_remarks"] = nullptr;
    resources::save(ctx.app, c, tenant, kFamily, id, doc);
    return Response::data(*resources::load(c, tenant, kFamily, id));
  });
  ctx.app.bump(ctx.tenant(), kFamily);
  return r;
}

}  // namespace

// Declares sales/orders as dated and aggregated. Lists filter it by customer through customer_ids
// or customer_id, as the test's list call does. The hooks below supply the index columns and the
// delete check.
void declareFamily() {
  resources::declare({.name = kFamily,
                      .permission = "sales_orders",
                      .dated = true,
                      .aggregate = true,
                      .partyKeys = {"customer_ids", "customer_id"},
                      .columns =
                          [](const json& b) {
                            resources::Columns col;
                            // The document date is indexed only when invoice_date is a valid ISO
                            // date; otherwise it is left unset.
                            if (util::isIsoDate(text(b, "invoice_date"))) col.docDate = text(b, "invoice_date");
                            col.partyId = util::intOrNull(b.value("customer_id", json()));
                            col.warehouseId = util::intOrNull(b.value("warehouse_id", json()));
                            col.status = text(b, "status");
                            col.amount = util::numberOr(b.value("bill_amount", json()), 0);
                            col.number = text(b, "order_id");
                            col.methodId = util::intOrNull(b.value("payment_method_id", json()));
                            std::string name;
                            if (b.contains("customer") && b["customer"].is_object()) name = text(b["customer"], "name");
                            // The search text is the number and the customer's name, joined by a
                            // space and lowercased; a missing number or name leaves that part
                            // empty.
                            col.search = util::lower(col.number.value_or("") + " " + name);
                            return col;
                          },
                      .deletable =
                          [](const json& b) {
                            if (!b.value("converted_at", json()).is_null())
                              fail(422, "A converted order cannot be deleted.", "converted");
                          }});
}

void registerRoutes(App& app) {
  app.router.post(kFamily, create);
  app.router.put(std::string(kFamily) + "/:id", update);
}

}  // namespace tulvar::orders
