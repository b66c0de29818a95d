// Point-of-sale invoices: options, keyed creation with the server's own figures, uninvoiced drafts.
#include <cmath>

#include "books/books.h"
#include "books/money.h"
#include "resources/engine.h"
#include "sales/creditnotes.h"
#include "sales/lines.h"
#include "sales/numbering.h"
#include "sales/tax.h"
#include "settings/settings.h"

namespace tulvar {

namespace {

// Booked sales and uninvoiced drafts are separate resources. The sales/pos-invoices/:id routes
// reach both: remove, draftShow, draftUpdate and convert look in drafts.
constexpr const char* kPos = "sales/pos-invoices";
constexpr const char* kDrafts = "sales/pos-drafts";

using sales::liveRecord;

// Validates a sale body and builds the invoice record with the server's own figures.
json buildSale(Ctx& ctx, db::Connection& c, const json& b) {
  int64_t tenant = ctx.tenant();
  FieldErrors errs;
  // The warehouse must be found; the date, customer and discount checks that follow are all
  // collected in errs.
  json warehouse = liveRecord(c, tenant, "master/warehouses", b.value("warehouse_id", json()));
  if (warehouse.is_null()) errs.add("warehouse_id", "The selected warehouse is invalid.");
  std::string date = util::textOr(b.value("invoice_date", json()), "");
  // An empty or missing date fails the same check as a malformed one.
  if (!util::isIsoDate(date)) errs.add("invoice_date", "The invoice date must be a date in YYYY-MM-DD form.");
  json customer = nullptr;
  // A customer is optional. Without one the sale is a walk-in, which changes the payment rules
  // below.
  if (b.contains("customer_id") && !b["customer_id"].is_null()) {
    customer = liveRecord(c, tenant, "master/parties", b["customer_id"]);
    if (customer.is_null()) errs.add("customer_id", "The selected customer is invalid.");
  }
  std::string discountType = util::textOr(b.value("discount_type", json()), "");
  double discountValue = util::numberOr(b.value("discount_value", json()), 0);
  if (!discountType.empty() && discountType != "percent" && discountType != "flat") {
    errs.add("discount_type", "The discount type must be percent or flat.");
  }
  // A negative value is out of range, and so is a percentage over 100; a flat amount has no upper
  // bound here.
  if (discountValue < 0 || (discountType == "percent" && discountValue > 100))
    errs.add("discount_value", "The discount is out of range.");
  // Only a real discount, a type with a positive value, needs pos.discount; a value sent without a
  // type does not.
  if (!discountType.empty() && discountValue > 0 && !ctx.can("pos.discount")) {
    errs.add("discount_value", "You are not allowed to give discounts.");
  }
  double fare = util::numberOr(b.value("fare", json()), 0);
  if (fare < 0) errs.add("fare", "The fare cannot be negative.");

  json company = settings::get(c, tenant, "company");
  bool taxOn = company.value("tax_enabled", false);
  // Lines are read with the counter wording, and the company's tax_enabled setting, off when
  // missing, is passed along.
  auto read = sales::readLines(c, tenant, b.value("items", json()), errs, sales::kCounterLineTexts, taxOn);
  std::vector<sales::Line>& lines = read.lines;
  json& outLines = read.stored;
  // Header and line errors are raised before any totals or payments are worked out.
  errs.raiseIfAny();

  std::string businessState = util::textOr(company.value("state_code", json()), "");
  std::string partyState = customer.is_null() ? "" : util::textOr(customer.value("state_code", json()), "");
  // WholeRupee rounding has compute work out the round-off itself, unlike orders, where the user's
  // round-off is kept.
  auto t = sales::compute(lines, discountType, discountValue, fare, businessState, partyState, sales::Rounding::WholeRupee);
  sales::applyLineFigures(outLines, t);

  // Payments: rows with an account id, or the fixed CASH and CREDIT (credit note) methods.
  json payments = json::array();
  // Payments are summed in integer paise so the comparisons with the bill are exact.
  int64_t paid = 0;
  // A missing payment_methods key gives an empty list, so a sale with no payments gets through
  // this point.
  const json& methods = b.value("payment_methods", json::array());
  if (!methods.is_array()) failFields({{"payment_methods", {"The payments must be a list."}}});
  for (size_t i = 0; i < methods.size(); ++i) {
    const json& m = methods[i];
    std::string p = "payment_methods." + std::to_string(i) + ".";
    // NaN as the fallback makes a missing amount fail the check below.
    double amount = util::numberOr(m.value("amount", json()), std::nan(""));
    if (!(amount >= 0)) errs.add(p + "amount", "The amount must be 0 or more.");
    json account = nullptr;
    std::string method = util::textOr(m.value("method", json()), "");
    // An account id comes first. Otherwise CASH means the tenant's first live cash-type method by
    // id, and CREDIT needs a registered customer and no account. Anything else is refused.
    if (m.contains("payment_method_id") && !m["payment_method_id"].is_null()) {
      account = liveRecord(c, tenant, "master/payment-methods", m["payment_method_id"]);
      if (account.is_null()) errs.add(p + "payment_method_id", "The selected payment method is invalid.");
    } else if (method == "CASH") {
      auto st = c.prepare(
          "SELECT body FROM records WHERE tenant_id=? AND resource='master/payment-methods' AND "
          "json_extract(body,'$.type')='cash' AND deleted_at IS NULL ORDER BY id LIMIT 1");
      st.binds(tenant);
      if (st.step()) account = json::parse(st.getView(0));
    } else if (method == "CREDIT") {
      if (customer.is_null()) errs.add(p + "method", "A credit note can only be used by a registered customer.");
    } else {
      errs.add(p + "payment_method_id", "Choose a payment method.");
    }
    // A row with a bad amount is left out of the total and the list; its error is already in errs.
    if (!(amount >= 0)) continue;
    paid += money::toPaise(amount);
    // Rows without an account get a method object built from the method text; CREDIT shows as
    // "Credit Note" with type "credit".
    payments.push_back(
        {{"payment_method_id", account.is_null() ? json(nullptr) : account["id"]},
         {"method", method.empty() ? json(nullptr) : json(method)},
         {"payment_method",
          account.is_null()
              ? json{{"name", method == "CREDIT" ? "Credit Note" : method}, {"type", util::lower(method)}}
              : json{{"id", account["id"]}, {"name", account.value("name", "")}, {"type", account.value("type", "")}}},
         {"payment_method_upi_id", m.value("payment_method_upi_id", json())},
         {"is_cheque", m.value("is_cheque", false)},
         {"amount", money::round2(amount)},
         {"transaction_date", date}});
  }
  // Payments may fall short of the bill but never exceed it; for example, 1100 against a 1067 bill
  // is refused.
  if (paid > t.billAmount) errs.add("payment_methods", "The payments add up to more than the bill.");
  // A walk-in must pay in full unless the body is a draft. 1000 against 1067 fails for a walk-in,
  // but passes as a draft or for a registered customer.
  if (customer.is_null() && paid < t.billAmount && !b.value("draft", false)) {
    errs.add("payment_methods", "A walk-in sale must be paid in full.");
  }
  errs.raiseIfAny();

  // The first payment row fills the header's payment method and cheque flag.
  json first = payments.empty() ? json(nullptr) : payments[0];
  // The customer snapshot copies name, state and phone from the party; a walk-in keeps the typed
  // name and phone instead.
  return {{"status", "ACTIVE"},
          {"invoice_date", date},
          {"customer_id", customer.is_null() ? json(nullptr) : customer["id"]},
          {"customer", customer.is_null() ? json(nullptr)
                                          : json{{"id", customer["id"]},
                                                 {"name", customer.value("name", "")},
                                                 {"state_code", customer.value("state_code", json())},
                                                 {"phone", customer.value("phone", json())}}},
          {"customer_name", customer.is_null() ? b.value("customer_name", json()) : customer.value("name", json())},
          {"customer_phone", customer.is_null() ? b.value("customer_phone", json()) : customer.value("phone", json())},
          {"warehouse_id", warehouse["id"]},
          {"warehouse", {{"id", warehouse["id"]}, {"name", warehouse.value("name", "")}}},
          {"items", outLines},
          {"fare", money::rupees(t.fare)},
          {"discount_type", discountType.empty() ? json(nullptr) : json(discountType)},
          {"discount_value", discountType.empty() ? json(nullptr) : json(discountValue)},
          {"discount_amount", money::rupees(t.discount)},
          {"sales_value", money::rupees(t.subtotal)},
          {"tax_amount", money::rupees(t.taxAmount)},
          {"cgst_amount", money::rupees(t.cgst)},
          {"sgst_amount", money::rupees(t.sgst)},
          {"igst_amount", money::rupees(t.igst)},
          {"is_inter_state", t.interState},
          {"place_of_supply", partyState.empty() ? businessState : partyState},
          {"round_off", money::rupees(t.roundOff)},
          {"bill_amount", money::rupees(t.billAmount)},
          {"receipt_amount", money::rupees(paid)},
          {"payment_method_id", first.is_null() ? json(nullptr) : first["payment_method_id"]},
          {"payment_method", first.is_null() ? json(nullptr) : first["payment_method"]},
          {"is_cheque", first.is_null() ? false : first.value("is_cheque", false)},
          {"payment_transactions", payments},
          {"source_quotation_id", nullptr},
          {"cancelled_at", nullptr},
          {"delete_remarks", nullptr},
          {"created_by", ctx.principal().userId},
          {"created_by_name", ctx.principal().name}};
}

// A sale's `CREDIT` payments are drawn from the customer's unused credit notes; what was taken
// from each note stays on the sale so an edit or delete can give it back.
void drawCredit(App& app, db::Connection& c, int64_t tenant, json& sale) {
  // Only CREDIT rows count, summed in paise.
  int64_t paise = 0;
  for (const auto& p : sale["payment_transactions"]) {
    if (p.value("method", json()) == "CREDIT") paise += money::toPaise(util::numberOr(p.value("amount", json()), 0));
  }
  // The allocations are reset each time, so a rebuilt sale carries only what this draw takes.
  sale["credit_note_allocations"] = json::array();
  // CREDIT rows pass buildSale only with a customer, so customer_id is present whenever paise is
  // positive.
  if (paise > 0)
    sale["credit_note_allocations"] =
        creditnotes::spend(app, c, tenant, sale["customer_id"].get<int64_t>(), paise, "payment_methods");
}

// Books a built sale: number, invoice record, its entries and stock moves, all in the caller's transaction.
json bookSale(Ctx& ctx, db::Connection& c, json sale) {
  int64_t tenant = ctx.tenant();
  // The sale is marked booked before anything is taken or numbered.
  sale["draft"] = false;
  // Credit is drawn before the number and the insert, so the stored record keeps its allocations.
  drawCredit(ctx.app, c, tenant, sale);
  // Booked sales are numbered in their own POS sequence with prefix POS, by the sale's date.
  sale["invoice_id"] = sales::nextNumber(c, tenant, "POS", "POS", sale["invoice_date"].get<std::string>());
  int64_t id = resources::insert(ctx.app, c, tenant, kPos, sale, ctx.principal().userId);
  ctx.created(id);
  // The new id goes onto the body handed to postDocument.
  sale["id"] = id;
  books::Posting posting(ctx.app, c, tenant);
  posting.postDocument(kPos, sale);
  posting.flush();
  // Callers get only the id, number and bill, both on create and on convert.
  return {{"id", id}, {"invoice_id", sale["invoice_id"]}, {"bill_amount", sale["bill_amount"]}};
}

// An edit keeps the invoice's number and replaces its figures, entries and stock moves.
Response update(Ctx& ctx) {
  ctx.require("pos.edit");
  int64_t id = ctx.idParam();
  const json& b = ctx.body();
  if (!b.is_object()) fail(422, "The request body must be a JSON object.");
  auto r = ctx.write([&](db::Connection& c) {
    int64_t tenant = ctx.tenant();
    auto stored = resources::load(c, tenant, kPos, id);
    if (!stored || (*stored)["deleted_at"].is_string()) fail(404, "Not found");
    // The edit is built as a booked sale, so a walk-in must again be paid in full.
    json body = b;
    body["draft"] = false;
    json sale = buildSale(ctx, c, body);
    // The number and creation fields come from the stored invoice. buildSale put the editor in
    // created_by, and this puts the creator back.
    for (const char* kept : {"invoice_id", "created_at", "created_by", "created_by_name"}) sale[kept] = (*stored)[kept];
    sale["draft"] = false;
    sale["deleted_at"] = nullptr;
    // Credit used by the stored version is given back before the new draw, so the same notes can
    // serve the edit. If 200 was taken before and 300 is needed now, 200 is released and then 300
    // is spent.
    creditnotes::release(ctx.app, c, tenant, stored->value("credit_note_allocations", json()));
    drawCredit(ctx.app, c, tenant, sale);
    resources::save(ctx.app, c, tenant, kPos, id, sale);
    books::Posting posting(ctx.app, c, tenant);
    // The old entries and stock moves are removed. The saved record is then read back and posted
    // in their place, all in this write.
    posting.unpostDocument(kPos, id);
    posting.postDocument(kPos, *resources::load(c, tenant, kPos, id));
    posting.flush();
    return Response::data({{"id", id}, {"invoice_id", sale["invoice_id"]}, {"bill_amount", sale["bill_amount"]}});
  });
  ctx.app.bump(ctx.tenant(), kPos);
  return r;
}

Response create(Ctx& ctx) {
  ctx.require("pos.create");
  const json& b = ctx.body();
  if (!b.is_object()) fail(422, "The request body must be a JSON object.");
  auto r = ctx.write([&](db::Connection& c) {
    json sale = buildSale(ctx, c, b);
    // draft in the body both relaxes the walk-in rule in buildSale and sends the sale down this
    // branch.
    if (b.value("draft", false)) {
      // Uninvoiced: kept aside with no number, no tax booked and no stock moved until converted.
      sale["draft"] = true;
      sale["invoice_id"] = nullptr;
      // The raw request is kept so convert can build the sale again from it.
      sale["pos_draft_data"] = b;
      int64_t id = resources::insert(ctx.app, c, ctx.tenant(), kDrafts, sale, ctx.principal().userId);
      ctx.created(id);
      return Response::data({{"id", id}, {"invoice_id", nullptr}, {"draft", true}}, 201);
    }
    return Response::data(bookSale(ctx, c, sale), 201);
  });
  // bump runs for drafts too, since both branches return through the same write.
  ctx.app.bump(ctx.tenant(), kPos);
  return r;
}

Response drafts(Ctx& ctx) {
  ctx.require("pos.view");
  auto lease = ctx.app.db.reader();
  // Lists the newest drafts first, each summarised with its lines and a name and amount for each
  // payment.
  auto st = lease->prepare("SELECT body FROM records WHERE tenant_id=? AND resource=? AND deleted_at IS NULL ORDER BY id DESC");
  st.binds(ctx.tenant(), std::string(kDrafts));
  json out = json::array();
  while (st.step()) {
    json d = json::parse(st.getView(0));
    json summary = json::array();
    for (const auto& p : d["payment_transactions"])
      summary.push_back({{"name", p["payment_method"].value("name", "")}, {"amount", p["amount"]}});
    out.push_back({{"id", d["id"]},
                   {"customer_name", d["customer_name"]},
                   {"items_count", d["items"].size()},
                   {"line_items", d["items"]},
                   {"bill_amount", d["bill_amount"]},
                   {"payment_summary", summary},
                   {"created_by_user", {{"id", d["created_by"]}, {"name", d["created_by_name"]}}},
                   {"created_at", d["created_at"]}});
  }
  return Response::data(out);
}

Response draftShow(Ctx& ctx) {
  ctx.require("pos.view");
  auto lease = ctx.app.db.reader();
  auto d = resources::load(*lease, ctx.tenant(), kDrafts, ctx.idParam());
  if (!d) fail(404, "Not found");
  // The draft's raw request is returned under pos_draft_data.invoice.
  return Response::data({{"id", (*d)["id"]}, {"pos_draft_data", {{"invoice", (*d)["pos_draft_data"]}}}});
}

Response draftUpdate(Ctx& ctx) {
  ctx.require("pos.edit");
  int64_t id = ctx.idParam();
  json b = ctx.body();
  // The body is forced to a draft so buildSale applies the draft payment rules whatever the body
  // says.
  b["draft"] = true;
  return ctx.write([&](db::Connection& c) {
    // Only an existing draft can be updated; an invoice id that isn't a draft gets 404.
    if (!resources::load(c, ctx.tenant(), kDrafts, id)) fail(404, "Not found");
    json sale = buildSale(ctx, c, b);
    sale["draft"] = true;
    sale["invoice_id"] = nullptr;
    sale["pos_draft_data"] = b;
    // The draft's creator fields name the user who saves it, as buildSale set them.
    sale["created_by"] = ctx.principal().userId;
    resources::save(ctx.app, c, ctx.tenant(), kDrafts, id, sale);
    return Response::data({{"id", id}});
  });
}

Response convert(Ctx& ctx) {
  ctx.require("pos.convert");
  int64_t id = ctx.idParam();
  auto r = ctx.write([&](db::Connection& c) {
    auto d = resources::load(c, ctx.tenant(), kDrafts, id);
    // Once converted the draft is gone, so a second convert gets this 404.
    if (!d) fail(404, "Sale not found or already invoiced.");
    // Figures are worked out again: prices and taxes are those of the moment of invoicing.
    json b = (*d)["pos_draft_data"];
    b["draft"] = false;
    // The sale is built as booked, so a walk-in draft that isn't fully paid is refused here before
    // the draft is removed.
    json sale = buildSale(ctx, c, b);
    // The draft is removed in the same write, and the invoice gets a new id from bookSale.
    resources::hardDelete(ctx.app, c, ctx.tenant(), kDrafts, id);
    return Response::data(bookSale(ctx, c, sale));
  });
  ctx.app.bump(ctx.tenant(), kPos);
  return r;
}

Response remove(Ctx& ctx) {
  int64_t id = ctx.idParam();
  std::optional<std::string> remarks;
  // Remarks are read only when the body has them as a string; otherwise they stay unset.
  if (ctx.body().contains("remarks") && ctx.body()["remarks"].is_string()) remarks = ctx.body()["remarks"].get<std::string>();
  auto r = ctx.write([&](db::Connection& c) {
    // The id is looked up among drafts first; only when no draft has it is it treated as an
    // invoice.
    if (resources::load(c, ctx.tenant(), kDrafts, id)) {
      // An uninvoiced sale was never on the books: it simply goes.
      ctx.require("pos.delete");
      resources::hardDelete(ctx.app, c, ctx.tenant(), kDrafts, id);
      return Response::data({{"id", id}, {"message", "Deleted."}});
    }
    ctx.require("pos.delete");
    auto stored = resources::load(c, ctx.tenant(), kPos, id);
    if (!stored) fail(404, "Not found");
    // The invoice is soft-deleted with its remarks, then its credit is given back and its entries
    // are reversed.
    resources::softDelete(ctx.app, c, ctx.tenant(), kPos, id, remarks);
    creditnotes::release(ctx.app, c, ctx.tenant(), stored->value("credit_note_allocations", json()));
    // Deleting an invoice takes it off the books and puts its goods back.
    books::Posting posting(ctx.app, c, ctx.tenant());
    posting.unpostDocument(kPos, id);
    posting.flush();
    return Response::data({{"id", id}, {"message", "Deleted."}});
  });
  ctx.app.bump(ctx.tenant(), kPos);
  return r;
}

// Returns every live record of a resource, parsed, in id order; options builds all its lists from
// these.
std::vector<json> allOf(db::Connection& c, int64_t tenant, const std::string& resource) {
  std::vector<json> out;
  auto st = c.prepare("SELECT body FROM records WHERE tenant_id=? AND resource=? AND deleted_at IS NULL ORDER BY id");
  st.binds(tenant, resource);
  while (st.step()) out.push_back(json::parse(st.getView(0)));
  return out;
}

Response options(Ctx& ctx) {
  ctx.require("pos.view");
  auto lease = ctx.app.db.reader();
  db::Connection& c = *lease;
  int64_t tenant = ctx.tenant();
  json primary = nullptr;
  // If several price categories are marked default, the last in id order wins.
  for (const auto& pc : allOf(c, tenant, "master/price-categories")) {
    if (pc.value("is_default", false)) primary = {{"id", pc["id"]}, {"name", pc["name"]}};
  }
  std::map<int64_t, json> taxes, units, cats, companies;
  for (const auto& t : allOf(c, tenant, "master/taxes")) taxes[t["id"].get<int64_t>()] = t;
  for (const auto& u : allOf(c, tenant, "master/units")) units[u["id"].get<int64_t>()] = u;
  json categories = json::array(), companyList = json::array();
  for (const auto& x : allOf(c, tenant, "master/item-categories")) {
    cats[x["id"].get<int64_t>()] = x;
    categories.push_back({{"id", x["id"]}, {"name", x["name"]}, {"image_urls", {{"thumb", x.value("image_path", json())}}}});
  }
  for (const auto& x : allOf(c, tenant, "master/item-companies")) {
    companies[x["id"].get<int64_t>()] = x;
    companyList.push_back({{"id", x["id"]}, {"name", x["name"]}});
  }
  // Looks up the name of the record an id points to; a non-integer id or one not in the map gives
  // null.
  auto nameOf = [](const std::map<int64_t, json>& m, const json& id) -> json {
    auto v = util::intOrNull(id);
    if (!v) return nullptr;
    auto it = m.find(*v);
    return it == m.end() ? json(nullptr) : it->second.value("name", json());
  };
  json items = json::array();
  for (const auto& it : allOf(c, tenant, "master/items")) {
    // Only active items on the POS are listed. An item without is_active counts as active; one
    // without is_available_on_pos does not count as available.
    if (!it.value("is_active", true) || !it.value("is_available_on_pos", false)) continue;
    json price = nullptr;
    // The price is the sale_price for the primary category, and the last match wins; with no
    // primary category nothing matches.
    for (const auto& p : it.value("prices", json::array())) {
      if (!primary.is_null() && p.value("price_category_id", json()) == primary["id"]) price = p.value("sale_price", json());
    }
    // Without that price the MRP is shown, or 0, and the item is flagged. An item with no primary
    // price and an MRP of 250 goes out at 250 with pos_price_warning true.
    bool warning = price.is_null();
    if (warning) price = it.value("mrp", json(0));
    json unitList = json::array();
    for (const auto& u : it.value("units", json::array())) {
      unitList.push_back({{"id", u["unit_id"]},
                          {"name", nameOf(units, u["unit_id"])},
                          {"conversion_rate", u.value("conversion_rate", 1)},
                          {"is_base", u.value("is_base", false)}});
    }
    json taxRate = 0;
    // The tax rate is 0 when the item has no tax or its tax isn't found.
    if (auto tid = util::intOrNull(it.value("tax_id", json())); tid && taxes.count(*tid)) taxRate = taxes[*tid]["rate"];
    items.push_back({{"id", it["id"]},
                     {"name", it["name"]},
                     {"sku", it.value("sku", json())},
                     {"barcode", it.value("barcode", json())},
                     {"unit_id", it.value("base_unit_id", json())},
                     {"unit_name", nameOf(units, it.value("base_unit_id", json()))},
                     {"units", unitList},
                     {"default_sales_unit_id", it.value("default_sales_unit_id", json())},
                     {"sale_price", price},
                     {"mrp", it.value("mrp", json())},
                     {"current_stock", it.value("total_stock", json(0))},
                     {"tax_id", it.value("tax_id", json())},
                     {"tax_rate", taxRate},
                     {"is_tax_inclusive", it.value("is_tax_inclusive", false)},
                     {"category_id", it.value("item_category_id", json())},
                     {"category_name", nameOf(cats, it.value("item_category_id", json()))},
                     {"company_id", it.value("item_company_id", json())},
                     {"company_name", nameOf(companies, it.value("item_company_id", json()))},
                     {"image", it.value("image_path", json())},
                     {"is_pos_favourite", it.value("is_pos_favourite", false)},
                     {"pos_price_warning", warning}});
  }
  json warehouses = json::array(), customers = json::array();
  // Warehouses must be active. Customers must be flagged is_customer and be active; a missing
  // is_customer counts as false, a missing is_active as true.
  for (const auto& w : allOf(c, tenant, "master/warehouses")) {
    if (w.value("is_active", true)) warehouses.push_back({{"id", w["id"]}, {"name", w["name"]}});
  }
  for (const auto& p : allOf(c, tenant, "master/parties")) {
    if (p.value("is_customer", false) && p.value("is_active", true)) {
      customers.push_back({{"id", p["id"]}, {"name", p["name"]}, {"phone", p.value("phone", json())}});
    }
  }
  json cash = nullptr, posDefault = nullptr;
  json defaults = settings::get(c, tenant, "payment-method-defaults");
  // The system cash method is the first system cash-type method in id order. The POS default is
  // the method that the payment-method-defaults setting names for pos, if that method is active.
  for (const auto& m : allOf(c, tenant, "master/payment-methods")) {
    if (m.value("type", "") == "cash" && m.value("is_system", false) && cash.is_null())
      cash = {{"id", m["id"]}, {"name", m["name"]}};
    if (defaults.value("pos", json()) == m["id"] && m.value("is_active", true)) {
      posDefault = {{"id", m["id"]},
                    {"name", m["name"]},
                    {"type", m["type"]},
                    {"has_cheque_facility", m.value("has_cheque_facility", false)}};
    }
  }
  return Response::data({{"items", items},
                         {"categories", categories},
                         {"companies", companyList},
                         {"warehouses", warehouses},
                         {"customers", customers},
                         {"system_cash_payment_method", cash},
                         {"pos_payment_default", posDefault},
                         {"primary_price_category", primary}});
}

}  // namespace

void registerPosRoutes(App& app) {
  auto& r = app.router;
  // As with the sales list options, the literal options and drafts paths are registered before
  // ":id" could take them.
  r.get("sales/pos-invoices/options", options);
  r.get("sales/pos-invoices", [](Ctx& ctx) {
    ctx.require("pos.view");
    return resources::list(ctx, kPos);
  });
  r.get("sales/pos-invoices/drafts", drafts);
  r.get("sales/pos-invoices/:id", [](Ctx& ctx) {
    ctx.require("pos.view");
    auto lease = ctx.app.db.reader();
    auto body = resources::load(*lease, ctx.tenant(), kPos, ctx.idParam());
    if (!body) fail(404, "Not found");
    return Response::data(*body);
  });
  r.post("sales/pos-invoices", create);
  r.put("sales/pos-invoices/:id", update);
  // DELETE serves drafts and invoices alike, and remove decides which one it has.
  r.del("sales/pos-invoices/:id", remove);
  r.get("sales/pos-invoices/:id/draft", draftShow);
  r.put("sales/pos-invoices/:id/draft", draftUpdate);
  r.post("sales/pos-invoices/:id/convert", convert);
}

}  // namespace tulvar
