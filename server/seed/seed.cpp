// Demo data: two tenants with users, settings, masters and a few months of documents.
#include "seed/seed.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <tuple>

#include "accounts/accounts.h"
#include "auth/auth.h"
#include "books/books.h"
#include "books/money.h"
#include "deliveries/deliveries.h"
#include "items/items.h"
#include "resources/engine.h"
#include "sales/creditnotes.h"
#include "sales/numbering.h"
#include "sales/quotations.h"
#include "sales/tax.h"
#include "settings/settings.h"

namespace tulvar {

namespace {

using resources::insert;
using resources::insertInto;

// Returns the date daysFromToday days away as YYYY-MM-DD. system_clock counts UTC, so 330 minutes
// (UTC+5:30) are added before flooring to whole days. Example: at 20:00 UTC it is 01:30 the next
// day in India, so isoDay(0) already gives that next date.
std::string isoDay(int daysFromToday) {
  using namespace std::chrono;
  // Dates of the demo are local dates in India.
  auto now = system_clock::now() + minutes(330);
  // Flooring gives midnight of the Indian day, and adding whole days keeps a day boundary, so
  // negative offsets count back across month and year ends through year_month_day.
  auto day = floor<days>(now) + days(daysFromToday);
  year_month_day ymd{day};
  char buf[16];
  // A four-digit year gives ten characters plus the terminator, well inside the 16 bytes.
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

// Twelve characters, each from one random byte: the hex string's 24 digits are read two at a time
// as 0 to 255 and reduced modulo 55, the alphabet's length. Example: "c8" reads as 200, and 200 %
// 55 = 35 picks alphabet[35], 'N'.
std::string readablePassword() {
  static const char* alphabet = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string hex = util::randomHex(12);
  std::string out;
  for (size_t i = 0; i < 12; ++i) out.push_back(alphabet[std::stoi(hex.substr(i * 2, 2), nullptr, 16) % 55]);
  return out;
}

// Inserts one user row and returns its id. Without a password the hash column is null, and the
// owner flag is stored as 0 or 1. Permissions and roles go in as JSON text, and from/to fill
// login_from and login_to when given.
int64_t addUser(App& app, db::Connection& c, int64_t tenant, const std::string& name, const std::string& email,
                const std::string& phone, const std::optional<std::string>& password, bool owner, const json& perms,
                const json& roles, const std::optional<std::string>& from = std::nullopt,
                const std::optional<std::string>& to = std::nullopt) {
  // created_at and updated_at share one stamp.
  std::string now = app.stamp();
  auto st = c.prepare(
      "INSERT INTO users (tenant_id, name, email, phone, password_hash, is_owner, permissions, roles, login_from, login_to, "
      "created_at, updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)");
  st.binds(tenant, name, email, phone, password ? std::optional<std::string>(auth::hashPassword(*password)) : std::nullopt,
           static_cast<int64_t>(owner), perms.dump(), roles.dump(), from, to, now, now)
      .run();
  return c.lastInsertId();
}

// The masters documents are drawn from, as parsed record bodies by kind; taxRate maps a tax
// record's id to its rate, and state is the company's state code.
struct Masters {
  std::vector<json> items, customers, vendors, warehouses, paymentMethods;
  std::map<int64_t, double> taxRate;
  std::string state;
};

// Builds a full sales document body for date and number, with random lines priced at each item's
// first price entry. Its figures are worked through sales::compute, rounded to the whole rupee.
// Every list in m must be non-empty, since picks divide by their sizes. The rng is advanced a
// varying number of times, so any change here shifts every document drawn after it from the same
// rng.
json invoiceFor(const Masters& m, std::mt19937& rng, const std::string& date, const std::string& number, bool pos,
                int64_t createdBy, const std::string& createdByName) {
  std::uniform_int_distribution<size_t> pick(0, m.items.size() - 1);
  // One to four lines, each of one to six units.
  std::uniform_int_distribution<int> nLines(1, 4), qty(1, 6);
  json customer = nullptr;
  // A non-POS document always gets a customer; a POS sale gets one only when rng() % 3 == 0 and is
  // otherwise a walk-in.
  if (!pos || rng() % 3 == 0) customer = m.customers[rng() % m.customers.size()];
  const json& wh = m.warehouses[rng() % m.warehouses.size()];
  const json& pm = m.paymentMethods[rng() % m.paymentMethods.size()];
  std::vector<sales::Line> lines;
  json items = json::array();
  int count = nLines(rng);
  for (int i = 0; i < count; ++i) {
    const json& it = m.items[pick(rng)];
    // prices[0] is the retail entry in the items seeded here, so every demo sale is priced retail.
    double price = it["prices"][0]["sale_price"].get<double>();
    double q = qty(rng);
    int64_t taxId = it["tax_id"].get<int64_t>();
    // at() throws when an item's tax_id is not among the tax masters.
    double rate = m.taxRate.at(taxId);
    bool incl = it["is_tax_inclusive"].get<bool>();
    lines.push_back({q, price, rate, incl});
    items.push_back({{"item_id", it["id"]},
                     {"item", {{"id", it["id"]}, {"name", it["name"]}, {"sku", it["sku"]}}},
                     {"unit_id", it["base_unit_id"]},
                     {"conversion_rate", 1},
                     {"quantity", q},
                     {"unit_price", price},
                     {"tax_id", taxId},
                     {"tax_rate", rate},
                     {"is_tax_inclusive", incl},
                     {"hsn_code", it["hsn_code"]},
                     {"inventory_type", "inventory"}});
  }
  // A walk-in, or a customer with no state code, leaves partyState empty; place_of_supply below
  // then falls back to the business's state.
  std::string partyState = customer.is_null() ? "" : util::textOr(customer.value("state_code", json()), "");
  // No document discount and no fare are passed, matching the null discount fields and the 0 fare
  // stored in the body.
  auto t = sales::compute(lines, "", 0, 0, m.state, partyState, sales::Rounding::WholeRupee);
  // compute returns one LineFigures per line in input order, so index i matches items[i]; each
  // paise figure is turned back into rupees for the stored body.
  for (size_t i = 0; i < items.size(); ++i) {
    items[i]["discount_amount"] = money::rupees(t.lines[i].discount);
    items[i]["tax_amount"] = money::rupees(t.lines[i].tax);
    items[i]["cgst_amount"] = money::rupees(t.lines[i].cgst);
    items[i]["sgst_amount"] = money::rupees(t.lines[i].sgst);
    items[i]["igst_amount"] = money::rupees(t.lines[i].igst);
  }
  // The whole bill is paid at once with the drawn method: the single transaction and the receipt
  // amount both equal the rounded bill.
  json payment = {
      {"payment_method_id", pm["id"]},         {"payment_method", {{"id", pm["id"]}, {"name", pm["name"]}, {"type", pm["type"]}}},
      {"payment_method_upi_id", nullptr},      {"is_cheque", false},
      {"amount", money::rupees(t.billAmount)}, {"transaction_date", date}};
  // Callers that turn this body into purchase bills, quotations or returns erase or overwrite the
  // fields that do not apply to them.
  return {{"invoice_id", number},
          {"status", "ACTIVE"},
          {"draft", false},
          {"invoice_date", date},
          {"due_date", date},
          {"customer_id", customer.is_null() ? json(nullptr) : customer["id"]},
          {"customer", customer.is_null()
                           ? json(nullptr)
                           : json{{"id", customer["id"]}, {"name", customer["name"]}, {"state_code", customer["state_code"]}}},
          {"customer_name", customer.is_null() ? json("Walk-in Customer") : customer["name"]},
          {"customer_phone", customer.is_null() ? json(nullptr) : customer["phone"]},
          {"warehouse_id", wh["id"]},
          {"warehouse", {{"id", wh["id"]}, {"name", wh["name"]}}},
          {"dispatch_type", "store_pickup"},
          {"delivery_status", nullptr},
          {"narration", nullptr},
          {"items", items},
          {"fare", 0},
          {"discount_type", nullptr},
          {"discount_value", nullptr},
          {"discount_amount", 0},
          {"sales_value", money::rupees(t.subtotal)},
          {"tax_amount", money::rupees(t.taxAmount)},
          {"cgst_amount", money::rupees(t.cgst)},
          {"sgst_amount", money::rupees(t.sgst)},
          {"igst_amount", money::rupees(t.igst)},
          {"is_inter_state", t.interState},
          {"place_of_supply", partyState.empty() ? m.state : partyState},
          {"round_off", money::rupees(t.roundOff)},
          {"bill_amount", money::rupees(t.billAmount)},
          {"receipt_amount", money::rupees(t.billAmount)},
          {"payment_method_id", pm["id"]},
          {"payment_method", payment["payment_method"]},
          {"is_cheque", false},
          {"payment_transactions", json::array({payment})},
          {"source_quotation_id", nullptr},
          {"delete_remarks", nullptr},
          {"created_by", createdBy},
          {"created_by_name", createdByName}};
}

// Every record body of one resource for a tenant, in id order, parsed from its stored JSON text.
std::vector<json> allOf(db::Connection& c, int64_t tenant, const std::string& resource) {
  std::vector<json> out;
  auto st = c.prepare("SELECT body FROM records WHERE tenant_id=? AND resource=? ORDER BY id");
  st.binds(tenant, resource);
  while (st.step()) out.push_back(json::parse(st.getView(0)));
  return out;
}

// Reads back the masters seeded for a tenant. A party flagged as both customer and vendor lands in
// both lists. Credit methods are left out, so generated documents are paid at once by some other
// method.
Masters loadMasters(db::Connection& c, int64_t tenant) {
  Masters m;
  auto all = [&](const std::string& resource) { return allOf(c, tenant, resource); };
  m.items = all("master/items");
  for (const auto& p : all("master/parties")) {
    if (p.value("is_customer", false)) m.customers.push_back(p);
    if (p.value("is_vendor", false)) m.vendors.push_back(p);
  }
  m.warehouses = all("master/warehouses");
  for (const auto& pm : all("master/payment-methods")) {
    if (pm["type"] != "credit") m.paymentMethods.push_back(pm);
  }
  for (const auto& t : all("master/taxes")) m.taxRate[t["id"].get<int64_t>()] = t["rate"].get<double>();
  // A company setting without state_code falls back to 27.
  m.state = settings::get(c, tenant, "company").value("state_code", "27");
  return m;
}

// The i-th seeded party: intra-state (27), inter-state and unregistered customers, vendors, one
// of both; names past the first 80 carry their number, so every name and phone is distinct.
json demoParty(int i, int64_t retail, int64_t wholesale) {
  // Names cycle through 10 first words and, every ten parties, 8 second words: 80 pairs. Example:
  // i = 13 gives first[3] and second[1], "Jai Stores"; i = 85 gives "Laxmi Traders 85".
  static const char* first[] = {"Shree", "Om", "Sai", "Jai", "Ganesh", "Laxmi", "Mahalaxmi", "Siddhi", "Krishna", "Balaji"};
  static const char* second[] = {"Traders", "Stores", "Enterprises", "Agencies", "Kirana", "Mart", "Distributors", "Suppliers"};
  static const std::vector<std::pair<std::string, std::string>> states = {
      {"27", "Maharashtra"}, {"29", "Karnataka"}, {"24", "Gujarat"}, {"33", "Tamil Nadu"}};
  // Every fifth party (i = 0, 5, 10, ...) is a vendor only; i = 7, not a multiple of five, is the
  // one that is both customer and vendor.
  bool vendor = i % 5 == 0;
  bool both = i == 7;
  int kind = i % 4;  // 0,1 intra; 2 inter; 3 unregistered
  // Inter-state parties rotate through the three other states by i / 4: i = 2 gets state 29, i = 6
  // gets 24, and i = 10 gets 33.
  const auto& st = kind == 2 ? states[1 + (i / 4) % 3] : states[0];
  std::string gstin;
  // Unregistered parties get no GSTIN; the others get one built from their state code and digits
  // of i. The registration type and is_firm_registered follow from whether it is empty.
  if (kind != 3) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%sAA%c%c%04d%c1Z%d", st.first.c_str(), 'B' + (i / 9000) % 24, 'C' + i % 20,
                  (1000 + i) % 10000, 'A' + i % 26, i % 10);
    gstin = buf;
  }
  char phone[16];
  // A ten-digit number: 9 followed by (820000000 + 7919·i) mod 10^9, zero-padded to nine digits.
  // 7919 shares no factor with 10^9, so distinct i below 10^9 give distinct phones. Example: i = 0
  // gives 9820000000, and i = 1 gives 9820007919.
  std::snprintf(phone, sizeof phone, "9%09lld", static_cast<long long>((820000000 + int64_t{i} * 7919) % 1000000000));
  std::string name = std::string(first[i % 10]) + " " + second[(i / 10) % 8] + (i >= 80 ? " " + std::to_string(i) : "");
  // Only i % 6 == 1 gets a credit limit, only i = 11 is on watch and only i = 13 is priced
  // wholesale. The opening balance is 500 × (i % 7), negative when i is a multiple of 3: i = 3
  // opens at -1500, and i = 7 at 0.
  return {{"name", name},
          {"phone", phone},
          {"email", nullptr},
          {"contact_person", nullptr},
          {"city", kind == 2 ? "Bengaluru" : "Mumbai"},
          {"state", kind == 3 ? json(nullptr) : json(st.second)},
          {"state_code", kind == 3 ? json(nullptr) : json(st.first)},
          {"country", "India"},
          {"gstin", gstin.empty() ? json(nullptr) : json(gstin)},
          {"gst_registration_type", gstin.empty() ? "unregistered" : "regular"},
          {"is_firm_registered", !gstin.empty()},
          {"is_customer", !vendor || both},
          {"is_vendor", vendor || both},
          {"party_type", both ? "both" : (vendor ? "vendor" : "customer")},
          {"is_active", true},
          {"is_customer_on_watch", i == 11},
          {"credit_limit", i % 6 == 1 ? 50000 : 0},
          {"opening_balance", (i % 3 == 0 ? -1 : 1) * 500 * (i % 7)},
          {"price_category_id", i == 13 ? wholesale : retail},
          {"tcs_applicable", false},
          {"tds_applicable", vendor && i % 2 == 0},
          {"addresses", json::array({{{"label", "Shop"},
                                      {"address_line_1", std::to_string(10 + i) + ", Station Road"},
                                      {"city", kind == 2 ? "Bengaluru" : "Mumbai"},
                                      {"state", st.second},
                                      {"country", "India"},
                                      {"pincode", kind == 2 ? "560001" : "400014"},
                                      {"is_default", true},
                                      {"type", "billing"}}})}};
}

// Creates one tenant's masters in a fixed order, with as many parties and items as the arguments
// ask. It then posts the opening figures of parties, payment methods and items, dated openingDate.
// Parties must come before items, because item vendors are taken from the vendor parties just
// created.
void seedTenantMasters(App& app, db::Connection& c, int64_t tenant, int64_t owner, std::mt19937& rng, int parties, int items,
                       const std::string& openingDate) {
  // One stamp for the whole batch, as a bulk import would leave it.
  std::string stamp = app.stamp();
  // insert returns the new record's id; later bodies refer to records by these ids.
  auto add = [&](const std::string& resource, json body) {
    return insert(app, c, tenant, resource, std::move(body), owner, stamp);
  };
  std::vector<int64_t> wh = {
      add("master/warehouses", {{"name", "Main Godown"}, {"code", "MG"}, {"location", "Bhiwandi"}, {"is_active", true}}),
      add("master/warehouses", {{"name", "Shop Counter"}, {"code", "SC"}, {"location", "Dadar, Mumbai"}, {"is_active", true}})};
  // tax maps each rate to its tax record id; items look up their tax here.
  std::map<int, int64_t> tax;
  for (int rate : {0, 5, 12, 18, 28}) {
    tax[rate] = add("master/taxes", {{"name", "GST " + std::to_string(rate) + "%"}, {"rate", rate}, {"is_active", true}});
  }
  std::map<std::string, int64_t> unit;
  // unit maps a unit's symbol to its id; STRIP, TAB and BOX serve the multi-unit medicine below.
  for (const auto& [name, sym, uqc] : std::vector<std::tuple<std::string, std::string, std::string>>{{"Pieces", "PCS", "PCS"},
                                                                                                     {"Box", "BOX", "BOX"},
                                                                                                     {"Strip", "STRIP", "OTH"},
                                                                                                     {"Tablet", "TAB", "NOS"},
                                                                                                     {"Kilogram", "KG", "KGS"},
                                                                                                     {"Gram", "G", "GMS"},
                                                                                                     {"Litre", "L", "LTR"}}) {
    unit[sym] = add("master/units", {{"name", name}, {"symbol", sym}, {"uqc_code", uqc}, {"is_active", true}});
  }
  // Retail is the default category, and every item's first price entry uses it.
  int64_t retail =
      add("master/price-categories", {{"name", "Retail"}, {"is_default", true}, {"is_system", true}, {"is_active", true}});
  int64_t wholesale = add("master/price-categories", {{"name", "Wholesale"}, {"is_default", false}, {"is_active", true}});
  std::vector<int64_t> cats, makers;
  for (const char* n : {"Groceries", "Beverages", "Personal Care", "Household", "Snacks", "Medicines"}) {
    cats.push_back(add("master/item-categories", {{"name", n}, {"is_active", true}, {"image_path", nullptr}}));
  }
  for (const char* n : {"Sahyadri Foods", "Konkan Agro", "Deccan Consumer", "Vidarbha Mills"}) {
    makers.push_back(add("master/item-companies", {{"name", n}, {"is_active", true}}));
  }
  for (const char* n : {"Dadar Route", "Thane Route", "Navi Mumbai Route"})
    add("master/routes", {{"name", n}, {"is_active", true}});
  add("master/transporters", {{"name", "Shree Ganesh Roadways"},
                              {"phone", "9820012345"},
                              {"gstin", "27AAFCS1234K1Z5"},
                              {"vehicle_number", "MH04 AB 1234"},
                              {"transport_mode", "Road"},
                              {"is_active", true}});
  add("master/transporters", {{"name", "Konkan Rail Cargo"},
                              {"phone", nullptr},
                              {"gstin", nullptr},
                              {"vehicle_number", nullptr},
                              {"transport_mode", "Rail"},
                              {"is_active", true}});
  add("master/variant-attributes", {{"name", "Size"}, {"values", {"S", "M", "L", "XL"}}, {"is_active", true}});
  add("master/variant-attributes", {{"name", "Colour"}, {"values", {"Red", "Blue", "Green"}}, {"is_active", true}});
  // cash and upi are kept for the payment-method defaults below; purchase invoices get no default.
  int64_t cash = add("master/payment-methods",
                     {{"name", "Cash"}, {"type", "cash"}, {"is_system", true}, {"is_active", true}, {"opening_balance", 0}});
  add("master/payment-methods", {{"name", "Credit"},
                                 {"type", "credit"},
                                 {"is_system", true},
                                 {"is_active", true},
                                 {"opening_receivable", 0},
                                 {"opening_payable", 0}});
  add("master/payment-methods", {{"name", "HDFC Current A/c"},
                                 {"type", "bank"},
                                 {"is_system", false},
                                 {"is_active", true},
                                 {"bank_name", "HDFC Bank"},
                                 {"account_number", "50200012345678"},
                                 {"ifsc_code", "HDFC0000123"},
                                 {"has_cheque_facility", true},
                                 {"default_transfer_mode", "rtgs"},
                                 {"available_contexts", nullptr},
                                 {"upi_ids", json::array({{{"upi_id", "demotraders@hdfcbank"},
                                                           {"label", "Shop QR"},
                                                           {"is_default", true},
                                                           {"available_contexts", nullptr}}})}});
  int64_t upi = add("master/payment-methods", {{"name", "UPI"}, {"type", "upi"}, {"is_system", false}, {"is_active", true}});
  add("master/payment-methods", {{"name", "Paytm Wallet"}, {"type", "wallet"}, {"is_system", false}, {"is_active", true}});
  settings::put(c, tenant, "payment-method-defaults",
                {{"sales_invoice", cash}, {"pos", upi}, {"sales_receipt", cash}, {"purchase_invoice", nullptr}});

  // Parties: intra-state (27), inter-state and unregistered customers, vendors, one of both.
  std::vector<json> vendors;
  // The body is inserted without an id; the returned id is written back so the vendor list can
  // refer to it.
  for (int i = 0; i < parties; ++i) {
    json p = demoParty(i, retail, wholesale);
    p["id"] = add("master/parties", p);
    if (p.value("is_vendor", false)) vendors.push_back({{"id", p["id"]}, {"name", p["name"]}});
  }

  // Items: tax-inclusive and exclusive, several rates, one multi-unit medicine, a service, a nil-rated good.
  static const char* goods[] = {"Basmati Rice",    "Toor Dal",    "Sugar",     "Sunflower Oil", "Tea Powder",
                                "Coffee",          "Biscuits",    "Soap",      "Shampoo",       "Toothpaste",
                                "Detergent",       "Namkeen",     "Atta",      "Salt",          "Jaggery",
                                "Paracetamol 500", "Cough Syrup", "Agarbatti", "Matchbox",      "Ghee"};
  // rates[g] is the GST rate of goods[g]; item i uses entry i % 20, so 300 items repeat the twenty
  // goods fifteen times.
  static const int rates[] = {5, 5, 5, 5, 5, 18, 18, 18, 18, 18, 18, 12, 0, 0, 0, 12, 12, 5, 12, 12};
  std::uniform_int_distribution<int> stock(5, 200);
  for (int i = 0; i < items; ++i) {
    int g = i % 20;
    int rate = rates[g];
    bool multi = g == 15;
    // The single service is item 299 % items: the last item when there are 300, and item 19 when
    // there are 20.
    bool service = i == 299 % items;
    // mrp runs 20 to 499, and the price is 90% of it rounded to the rupee. Example: i = 1 gives
    // mrp 57 and price round(51.3) = 51.
    double mrp = 20 + (i * 37) % 480;
    double price = std::round(mrp * 0.9);
    char sku[24], barcode[24], hsn[12];
    std::snprintf(sku, sizeof sku, "SKU-%05d", i + 1);
    std::snprintf(barcode, sizeof barcode, "89%011d", 100000 + i * 13);
    // i = 0 gets SKU-00001. The HSN depends only on g, so every copy of one good shares it: g = 19
    // gives 1703.
    std::snprintf(hsn, sizeof hsn, "%04d", 1000 + g * 37);
    // The base unit is TAB for the multi-unit medicine and PCS otherwise; the medicine also sells
    // by the strip of 10 and the box of 100.
    json units = json::array(
        {{{"unit_id", multi ? unit["TAB"] : unit["PCS"]}, {"conversion_rate", 1}, {"is_base", true}, {"sort_order", 0}}});
    if (multi) {
      units.push_back({{"unit_id", unit["STRIP"]}, {"conversion_rate", 10}, {"is_base", false}, {"sort_order", 1}});
      units.push_back({{"unit_id", unit["BOX"]}, {"conversion_rate", 100}, {"is_base", false}, {"sort_order", 2}});
    }
    json whItems = json::array();
    double total = 0;
    bool medicine = g == 15 || g == 16;
    // wh holds the two warehouses in creation order, so k = 0 is Main Godown and k = 1 is Shop
    // Counter.
    for (size_t k = 0; k < wh.size(); ++k) {
      // A service keeps no stock; every other item draws 5 to 200 per warehouse.
      double q = service ? 0 : stock(rng);
      if (i % 50 == 3) q = 2;  // below threshold, for replenishment
      if (medicine) q += 40;   // room for the batches below
      total += q;
      json row = {{"warehouse_id", wh[k]}, {"opening_qty", q}, {"current_stock", q}, {"threshold_qty", 10}, {"is_active", true}};
      // Medicines come in batches: in the first warehouse one expired and one expiring soon, in
      // the second one good for a year.
      if (medicine) {
        // Batch numbers are B, then 1000 + i, then a suffix, so they differ between items and
        // between the three batches of one item; the dates are day offsets from today.
        auto batch = [&](const std::string& suffix, int mfg, int expiry, double qty) {
          return json{{"batch_number", "B" + std::to_string(1000 + i) + suffix},
                      {"manufacturing_date", isoDay(mfg)},
                      {"expiry_date", isoDay(expiry)},
                      {"quantity", qty},
                      {"purchase_price", nullptr}};
        };
        // In the first warehouse, batch A expired 5 to 44 days ago and batch B expires in 3 to 27
        // days; batch C in the second expires in 330 days. Their 25 and 20 units fit within the at
        // least 42 each warehouse holds after the 40 added above.
        row["batches"] = k == 0 ? json::array({batch("A", -400, -(5 + i % 40), 10), batch("B", -200, 3 + i % 25, 15)})
                                : json::array({batch("C", -30, 330, 20)});
      }
      whItems.push_back(row);
    }
    // Vendors: a preferred one at the purchase price, and for every third item a second, dearer one.
    json itemVendors = json::array();
    // Services, and tenants with no vendor, get no item vendors.
    if (!service && !vendors.empty()) {
      // cost is 70% of mrp rounded to the rupee, and a second vendor's price is 4% above it,
      // rounded again. Example: i = 3 has mrp 131, so cost is round(91.7) = 92 and the second
      // vendor's price round(95.68) = 96.
      double cost = std::round(mrp * 0.7);
      for (int v = 0; v < (i % 3 == 0 && vendors.size() > 1 ? 2 : 1); ++v) {
        // Vendors rotate with the item index, so an item's second vendor is the next one in the
        // list.
        const json& vendor = vendors[(static_cast<size_t>(i) + v) % vendors.size()];
        itemVendors.push_back({{"vendor_id", vendor["id"]},
                               {"vendor", vendor},
                               {"price", v == 0 ? cost : std::round(cost * 1.04)},
                               {"lead_time_days", 2 + (i + v) % 6},
                               {"min_order_qty", multi ? 100 : 12},
                               {"vendor_part_no", "VP-" + std::string(sku)},
                               {"is_preferred", v == 0}});
      }
    }
    // Items past the first twenty carry a number: i = 20 is "Basmati Rice 2", and i = 45 is
    // "Coffee 3". One item in three (i % 3 == 0) is priced tax-inclusive, and wholesale is 92% of
    // retail, rounded.
    add("master/items",
        json{{"name", std::string(goods[g]) + (i >= 20 ? " " + std::to_string(i / 20 + 1) : "")},
             {"sku", sku},
             {"barcode", barcode},
             {"hsn_code", hsn},
             {"gst_treatment", rate == 0 ? "nil_rated" : "taxable"},
             {"inventory_type", service ? "service" : "inventory"},
             {"mrp", mrp},
             {"purchase_price", std::round(mrp * 0.7)},
             {"tax_id", tax[rate]},
             {"tax", {{"id", tax[rate]}, {"name", "GST " + std::to_string(rate) + "%"}, {"rate", rate}}},
             {"is_tax_inclusive", i % 3 == 0},
             {"item_category_id", cats[static_cast<size_t>(g) % cats.size()]},
             {"item_company_id", makers[static_cast<size_t>(i) % makers.size()]},
             {"base_unit_id", units[0]["unit_id"]},
             {"default_sales_unit_id", multi ? json(unit["STRIP"]) : units[0]["unit_id"]},
             {"default_purchase_unit_id", multi ? json(unit["BOX"]) : units[0]["unit_id"]},
             {"units", units},
             {"prices",
              json::array({{{"price_category_id", retail}, {"sale_price", price}, {"tax_id", tax[rate]}},
                           {{"price_category_id", wholesale}, {"sale_price", std::round(price * 0.92)}, {"tax_id", tax[rate]}}})},
             {"warehouse_items", whItems},
             {"total_stock", total},
             {"reorder_qty", 50},
             {"vendor_id", itemVendors.empty() ? json(nullptr) : itemVendors[0]["vendor_id"]},
             {"item_vendors", itemVendors},
             {"is_active", true},
             {"is_available_on_pos", i % 10 != 9},
             {"is_pos_favourite", i < 12}});
  }
  // Opening balances and opening stock go on the books like any later ones.
  books::Posting posting(app, c, tenant);
  // Openings are posted only after every master exists, from the stored bodies read back with
  // their ids.
  for (const auto& p : allOf(c, tenant, "master/parties")) posting.postPartyOpening(p, openingDate);
  for (const auto& a : allOf(c, tenant, "master/payment-methods")) posting.postAccountOpening(a, openingDate);
  // Each item body is a copy, passed through items::describe and saved back before its batches are
  // synced and its opening stock posted, in that order.
  for (auto it : allOf(c, tenant, "master/items")) {
    items::describe(c, tenant, it);
    resources::save(app, c, tenant, "master/items", it["id"].get<int64_t>(), it);
    items::syncBatches(app, c, tenant, it);
    posting.postItemOpening(it, openingDate);
  }
  // One flush after every opening of the tenant.
  posting.flush();
}

// Stock moved by hand over the last weeks: adjustments in and out (one in strips of a multi-unit
// item, one voided since) and transfers between the two warehouses, one of two lines.
void seedStockHistory(App& app, db::Connection& c, int64_t tenant, int64_t owner) {
  // Only inventory items count, so the service is skipped, and every index below counts among
  // goods only.
  std::vector<json> goods;
  for (auto& it : allOf(c, tenant, "master/items"))
    if (it.value("inventory_type", "") == "inventory") goods.push_back(std::move(it));
  std::vector<json> wh = allOf(c, tenant, "master/warehouses");
  // Transfers index goods directly up to 11, so with fewer than twelve goods or two warehouses the
  // tenant gets no stock history.
  if (goods.size() < 12 || wh.size() < 2) return;
  books::Posting posting(app, c, tenant);
  // One hand adjustment: indexes into goods and warehouses, a signed quantity (negative takes
  // stock out), a reason code with its remarks, and a day offset from today.
  struct Adj {
    size_t item;
    size_t warehouse;
    double qty;
    const char* reason;
    const char* remarks;
    int day;
  };
  // With the 300 seeded items only the last is a service, so goods[15] is item 15, the multi-unit
  // medicine; the modulo below keeps smaller lists in range.
  const std::vector<Adj> adjustments = {{0, 0, 12, "CORRECTION", "Manual Count Correction", -40},
                                        {1, 1, -3, "DAMAGED", "Damaged", -33},
                                        {2, 0, -2, "CONSUMPTION", "Consumption", -27},
                                        {3, 1, 5, "RETURNS", "Returns", -21},
                                        {15, 0, -2, "DAMAGED", "Damaged", -14},
                                        {4, 0, -1, "OTHER", "Other", -9},
                                        {5, 1, 6, "CORRECTION", "Manual Count Correction", -5},
                                        {6, 0, -4, "DAMAGED", "Damaged", -2}};
  for (size_t k = 0; k < adjustments.size(); ++k) {
    const Adj& a = adjustments[k];
    const json& item = goods[a.item % goods.size()];
    // The multi-unit medicine is counted in strips; the rest in their base unit.
    json unit = item["units"].size() > 1 ? item["units"][1]["unit_id"] : item["base_unit_id"];
    // Adjustments run from 40 days back to 2 days back in list order, all through the one posting.
    json adj = items::storeAdjustment(app, c, tenant, owner, item, wh[a.warehouse], unit, a.qty, a.reason, a.remarks,
                                      isoDay(a.day), posting);
    // Voiding takes the adjustment's entries back off the books and then marks the stored record;
    // the record itself stays.
    if (k == 1) {  // entered by mistake and voided
      posting.unpostDocument("master/inventory/adjustments", adj["id"].get<int64_t>());
      adj["is_voided"] = true;
      adj["voided_at"] = app.stamp();
      adj["void_remarks"] = "Entered twice";
      resources::save(app, c, tenant, "master/inventory/adjustments", adj["id"].get<int64_t>(), adj);
    }
  }
  // Each transfer holds the source and destination warehouse indexes, lines of (goods index,
  // quantity in the base unit) and a day offset. Three go from the first warehouse to the second
  // and one goes back.
  const std::vector<std::tuple<size_t, size_t, std::vector<std::pair<size_t, double>>, int>> transfers = {
      {0, 1, {{7, 5}}, -36}, {0, 1, {{8, 4}, {9, 6}}, -18}, {1, 0, {{10, 2}}, -11}, {0, 1, {{11, 3}}, -4}};
  for (const auto& [from, to, lines, day] : transfers) {
    json stored = {{"from_warehouse_id", wh[from]["id"]}, {"to_warehouse_id", wh[to]["id"]}, {"date", isoDay(day)}};
    for (const auto& [index, qty] : lines) {
      const json& item = goods[index];
      // Lines are in the base unit, so quantity and base quantity are equal.
      stored["items"].push_back({{"item_id", item["id"]},
                                 {"item_name", item["name"]},
                                 {"sku", item["sku"]},
                                 {"unit_id", item["base_unit_id"]},
                                 {"unit_name", item["base_unit"].value("name", json())},
                                 {"quantity", qty},
                                 {"base_quantity", qty}});
    }
    // Transfers take only the posting's stock side; a single flush follows both loops.
    items::storeTransfer(app, c, tenant, owner, stored, posting.stock());
  }
  posting.flush();
}

// Books documents for each day from days ago through today, oldest first, so numbers from
// nextNumber rise with the dates. Each day gets perDay sales, odd k being POS sales, and every
// third day one purchase bill. Every document is inserted and then posted through one Posting,
// flushed at the end.
void seedDocuments(App& app, db::Connection& c, int64_t tenant, int64_t owner, std::mt19937& rng, int days, int perDay) {
  Masters m = loadMasters(c, tenant);
  books::Posting posting(app, c, tenant);
  // Insert and post always go together, so every document seeded here reaches the books.
  auto book = [&](const std::string& family, json doc) {
    insertInto(app, c, tenant, family, doc, owner);
    posting.postDocument(family, doc);
  };
  for (int d = days; d >= 0; --d) {
    std::string date = isoDay(-d);
    for (int k = 0; k < perDay; ++k) {
      bool pos = k % 2 == 1;
      // POS sales and sales invoices are numbered in separate series.
      std::string number =
          pos ? sales::nextNumber(c, tenant, "POS", "POS", date) : sales::nextNumber(c, tenant, "SALES_INVOICE", "INV", date);
      json inv = invoiceFor(m, rng, date, number, pos, owner, "Owner");
      // Only the first sale of days with d % 3 == 1 goes by delivery, and (d / 3) % 4 cycles its
      // status: d = 1 is awaiting dispatch, d = 4 dispatched, d = 7 out for delivery and d = 10
      // delivered.
      if (!pos && k == 0 && d % 3 == 1) {  // delivery invoices in each state of their way out
        static const char* const kStates[] = {"awaiting_dispatch", "dispatched", "out_for_delivery", "delivered"};
        inv["dispatch_type"] = "delivery";
        inv["delivery_status"] = kStates[(d / 3) % 4];
      }
      book(pos ? "sales/pos-invoices" : "sales/invoices", inv);
    }
    // d = 0 counts, so over 120 days this gives 41 bills (d = 0, 3, ..., 120).
    if (d % 3 == 0 && !m.vendors.empty()) {
      // The bill reuses a sale's lines and figures; the customer fields drawn for it are removed
      // and a random vendor takes their place.
      json bill = invoiceFor(m, rng, date, sales::nextNumber(c, tenant, "PURCHASE_INVOICE", "PI", date), false, owner, "Owner");
      const json& v = m.vendors[rng() % m.vendors.size()];
      bill["vendor_id"] = v["id"];
      bill["vendor"] = {{"id", v["id"]}, {"name", v["name"]}, {"state_code", v["state_code"]}};
      bill.erase("customer_id");
      bill.erase("customer");
      bill.erase("customer_name");
      bill.erase("customer_phone");
      bill["bill_date"] = date;
      // The sale's own date and sales_value stay on the bill beside bill_date and purchase_value.
      bill["purchase_value"] = bill["sales_value"];
      book("purchase/invoices", bill);
    }
  }
  posting.flush();
}

// A quotation made from a sale's figures: the lines and totals stay, the payment goes.
json quotationFrom(db::Connection& c, int64_t tenant, json q, const std::string& date, const std::string& status,
                   const std::string& validUntil) {
  // Removes every payment, delivery and invoice-only key, so nothing about collecting money is
  // left on the quotation.
  for (const char* key :
       {"invoice_date", "due_date", "payment_method_id", "payment_method", "payment_method_upi_id", "is_cheque",
        "payment_transactions", "receipt_amount", "dispatch_type", "delivery_status", "source_quotation_id", "draft"})
    q.erase(key);
  // Each call takes the next number in the QUOTATION series for date.
  q["quotation_id"] = sales::nextNumber(c, tenant, "QUOTATION", "QT", date);
  q["quotation_date"] = date;
  // An empty validUntil means the quotation has no valid-until day.
  q["valid_until"] = validUntil.empty() ? json(nullptr) : json(validUntil);
  q["status"] = status;
  q["invoice_id"] = nullptr;
  q["email"] = nullptr;
  return q;
}

// Quotations in every state (one past its valid-until day while still a draft, one from a
// walk-in, one converted through the books) and a few sales returns.
void seedQuotationsAndReturns(App& app, db::Connection& c, int64_t tenant, int64_t owner, std::mt19937& rng) {
  Masters m = loadMasters(c, tenant);
  // Each entry is (day made, status, valid-until offset), both offsets from today; 0 means no
  // valid-until. The expired one ran out 25 days ago, and the draft made 15 days ago lapsed 2 days
  // ago.
  const std::vector<std::tuple<int, const char*, int>> kQuotes = {
      {-20, "draft", 10},    {-9, "sent", 30},   {-8, "accepted", 30}, {-7, "rejected", 30},
      {-40, "expired", -25}, {-15, "draft", -2}, {-3, "sent", 20},     {-2, "draft", 0}};
  std::vector<int64_t> ids;
  for (const auto& [day, status, valid] : kQuotes) {
    std::string date = isoDay(day);
    // invoiceFor gets an empty number because quotationFrom puts a QT number in its place; pos is
    // false, so each of these has a customer.
    json q = quotationFrom(c, tenant, invoiceFor(m, rng, date, "", false, owner, "Demo Owner"), date, status,
                           valid == 0 ? "" : isoDay(valid));
    // ids keeps kQuotes' order, so ids[2] is the accepted quotation made 8 days ago.
    ids.push_back(insert(app, c, tenant, quotations::kFamily, q, owner));
  }
  // A walk-in's quotation, priced at the business's own state like any counter sale.
  json walkIn;
  // POS draws have a customer only one time in three, so up to 20 draws are made to find one
  // without; the customer fields are cleared afterwards regardless.
  for (int tries = 0; tries < 20 && (walkIn.is_null() || !walkIn["customer_id"].is_null()); ++tries)
    walkIn = invoiceFor(m, rng, isoDay(-1), "", true, owner, "Demo Owner");
  walkIn["customer_id"] = nullptr;
  walkIn["customer"] = nullptr;
  walkIn["customer_name"] = "Ravi Walk-in";
  walkIn["customer_phone"] = "9898012345";
  // Sent a day ago and valid for 14 days.
  insert(app, c, tenant, quotations::kFamily, quotationFrom(c, tenant, walkIn, isoDay(-1), "sent", isoDay(14)), owner);
  json cash, credit;
  // The first cash and the first credit method, in id order.
  for (const auto& pm : allOf(c, tenant, "master/payment-methods")) {
    if (pm.value("type", "") == "cash" && cash.is_null()) cash = pm;
    if (pm.value("type", "") == "credit" && credit.is_null()) credit = pm;
  }
  // The accepted one is converted on credit, and its bill collected in cash by a receipt raised
  // with the invoice (it carries the invoice's number as its source).
  json invoice = quotations::convert(app, c, tenant, ids[2], {{"payment_method_id", credit["id"]}}, owner, "Demo Owner");
  books::Posting posting(app, c, tenant);
  accounts::storePayment(app, c, tenant, owner, posting, accounts::kReceipts,
                         {{"date", invoice["invoice_date"]},
                          {"amount", invoice["bill_amount"]},
                          {"source_ref", invoice["invoice_id"]},
                          {"narration", "Collected with the invoice"}},
                         invoice["customer"], cash);

  // Three returns, 11, 6 and 2 days back, each numbered in the SALES_RETURN series and built from
  // freshly drawn sale figures.
  for (int day : {-11, -6, -2}) {
    std::string date = isoDay(day);
    json r = invoiceFor(m, rng, date, sales::nextNumber(c, tenant, "SALES_RETURN", "SR", date), false, owner, "Demo Owner");
    r.erase("dispatch_type");
    r.erase("delivery_status");
    r.erase("source_quotation_id");
    r.erase("draft");
    r["narration"] = "Returned by customer";
    if (day == -2) {  // set against what the customer owes instead of paid back
      // With no transactions and a zero receipt, the credit method is the only payment the return
      // carries.
      r["payment_transactions"] = json::array();
      r["receipt_amount"] = 0;
      r["payment_method_id"] = credit["id"];
      r["payment_method"] = {{"id", credit["id"]}, {"name", credit["name"]}, {"type", "credit"}};
    }
    // Returns are inserted and posted through the same posting as the receipt above, flushed once
    // at the end.
    insertInto(app, c, tenant, "sales/returns", r, owner);
    posting.postDocument("sales/returns", r);
  }
  posting.flush();
}

}  // namespace

// Seeds the demo once per database and returns its password. If meta already holds demo_password,
// the call only reads it back and seededNow stays false. Otherwise the whole demo is written
// inside the one write callback, and demo_password is stored last. The order inside matters:
// settings before masters, masters before stock history and documents, and documents before the
// deletion and the drafts.
SeedResult seedDemo(App& app, const std::string& requestedPassword) {
  SeedResult result;
  app.db.write([&](db::Connection& c) {
    auto st = c.prepare("SELECT value FROM meta WHERE key='demo_password'");
    if (st.step()) {
      result.demoPassword = st.getText(0);
      return;
    }
    result.seededNow = true;
    // An empty requested password means a generated one; every seeded user that has a password
    // gets this same one.
    result.demoPassword = requestedPassword.empty() ? readablePassword() : requestedPassword;
    const std::string& pw = result.demoPassword;
    std::string now = app.stamp();
    std::mt19937 rng(20250401);  // fixed: every fresh data dir holds the same demo books

    // Tenant ids are fixed at 1 and 2, and the calls below address the tenants by these numbers.
    c.prepare("INSERT INTO tenants (id, name, timezone, created_at) VALUES (1, 'Demo Traders', 'Asia/Kolkata', ?)")
        .binds(now)
        .run();
    c.prepare("INSERT INTO tenants (id, name, timezone, created_at) VALUES (2, 'Second Store', 'Asia/Kolkata', ?)")
        .binds(now)
        .run();
    json ownerRole = json::array({{{"name", "Owner"}}});
    // The owner gets an empty permission list and the Owner role; every other user gets an
    // explicit permission list.
    int64_t owner = addUser(app, c, 1, "Demo Owner", "owner@demo.test", "9876543210", pw, true, json::array(), ownerRole);
    addUser(app, c, 1, "Counter Cashier", "cashier@demo.test", "9812345670", pw, false,
            {"pos.view", "pos.create", "pos.edit", "pos.discount", "pos.convert", "customers.view", "items.view"},
            json::array({{{"name", "Cashier"}}}));
    // Only this user has login_from and login_to set, 09:00 and 18:00.
    addUser(app, c, 1, "Evening Accountant", "evening@demo.test", "9822334455", pw, false,
            {"dashboard.view", "sales_invoices.view", "purchase_invoices.view", "parties.view", "items.view", "pos.view",
             "party_ledger.view", "gst_reports.view"},
            json::array({{{"name", "Accountant"}}}), std::string("09:00"), std::string("18:00"));
    // A desk clerk: invoices without discounts, dated from two days back to today; returns taken
    // at the desk wait for an approver.
    int64_t clerk = addUser(app, c, 1, "Desk Clerk", "clerk@demo.test", "9844556677", pw, false,
                            {"sales_invoices.view", "sales_invoices.create", "sales_invoices.edit", "sales_returns.view",
                             "sales_returns.create", "customers.view", "parties.view", "items.view"},
                            json::array({{{"name", "Clerk"}}}));
    // Set by a separate update because addUser takes no date-limit columns.
    c.prepare("UPDATE users SET back_date_limit=2, future_date_limit=0 WHERE id=?").binds(clerk).run();
    // No password hash; the invite token below is stored against this user.
    int64_t invited = addUser(app, c, 1, "New Staff", "new.staff@demo.test", "9833445566", std::nullopt, false,
                              {"pos.view", "pos.create"}, json::array({{{"name", "Cashier"}}}));
    // Same phone as the first owner, but in tenant 2.
    int64_t secondOwner =
        addUser(app, c, 2, "Second Owner", "owner@second.test", "9876543210", pw, true, json::array(), ownerRole);
    // A storekeeper: items and stock, nothing else.
    int64_t keeper =
        addUser(app, c, 1, "Store Keeper", "stock@demo.test", "9855667788", pw, false,
                {"items.view", "items.create", "items.edit", "stock.view", "stock_adjustments.create", "stock_transfers.create"},
                json::array({{{"name", "Storekeeper"}}}));

    // Only the SHA-256 of the token is stored, and the plain token goes out in the emailed link;
    // it expires 30 × 86400 seconds, 30 days, from now.
    std::string invite = util::randomHex(32);  // 64 characters
    c.prepare("INSERT INTO tokens (kind, token_hash, tenant_id, user_id, expires_at) VALUES ('invite',?,1,?,?)")
        .binds(util::sha256Hex(invite), invited, app.nowEpoch() + int64_t{30} * 86400)
        .run();
    app.deliver(c, "email", "new.staff@demo.test", "You are invited to Demo Traders", "/invite/accept?token=" + invite);

    // Tenant 1 is in state 27 and tenant 2 in state 29; loadMasters reads state_code from this
    // setting, so both must be in place before any document is drawn.
    settings::put(c, 1, "company",
                  {{"name", "Demo Traders"},
                   {"phone", "9876543210"},
                   {"email", "accounts@demo.test"},
                   {"address", "12, Ranade Road, Dadar West, Mumbai 400028"},
                   {"gstin", "27AAACD1234F1Z5"},
                   {"state_code", "27"},
                   {"tax_enabled", true},
                   {"gst_registration_type", "regular"},
                   {"business_type", {"retail"}},
                   {"industry", "kirana_grocery"},
                   {"business_preset", "kirana"}});
    settings::put(c, 2, "company",
                  {{"name", "Second Store"},
                   {"phone", "9876543210"},
                   {"email", "owner@second.test"},
                   {"address", "4, MG Road, Bengaluru 560001"},
                   {"gstin", "29AAACS5678K1Z2"},
                   {"state_code", "29"},
                   {"tax_enabled", true},
                   {"gst_registration_type", "regular"}});

    // Tenant 1 gets 50 parties and 300 items with openings 120 days back, and tenant 2 gets 8
    // parties and 20 items with openings 10 days back. Both draw from the one rng, so their order
    // fixes what each gets.
    seedTenantMasters(app, c, 1, owner, rng, 50, 300, isoDay(-120));
    seedTenantMasters(app, c, 2, secondOwner, rng, 8, 20, isoDay(-10));
    seedStockHistory(app, c, 1, owner);
    // Tenant 1 gets 121 days (120 back through today) of 4 sales each, 484 in all, half of them
    // POS. Tenant 2 gets 11 days of one sales invoice each; both also get purchase bills every
    // third day.
    seedDocuments(app, c, 1, owner, rng, 120, 4);
    seedDocuments(app, c, 2, secondOwner, rng, 10, 1);
    accounts::seedDemo(app, c, 1, owner, {isoDay(-6), isoDay(-4), isoDay(-2)});
    std::mt19937 quoteRng(20251217);  // its own stream: the documents above stay as they were
    seedQuotationsAndReturns(app, c, 1, owner, quoteRng);
    // A van driver who only sees the deliveries; deliveries go to them, the owner and the storekeeper.
    int64_t driver = addUser(app, c, 1, "Van Driver", "driver@demo.test", "9866778899", pw, false, {"deliveries.view"},
                             json::array({{{"name", "Driver"}}}));
    deliveries::seedDemo(app, c, 1, {driver, owner, keeper});

    // One deleted invoice, and a few discarded uninvoiced sales for the deletions feed.
    auto first = c.prepare("SELECT id FROM records WHERE tenant_id=1 AND resource='sales/invoices' ORDER BY id LIMIT 1");
    // The earliest tenant-1 sales invoice by id, the first one seedDocuments booked.
    first.step();
    // It is soft-deleted with a remark, and its entries are then taken back off the books.
    resources::softDelete(app, c, 1, "sales/invoices", first.getInt(0), std::string("Entered twice"));
    books::Posting posting(app, c, 1);
    posting.unpostDocument("sales/invoices", first.getInt(0));
    posting.flush();
    // Masters are read again here, after the quotations, returns and deletion; customers are still
    // in id order.
    Masters m = loadMasters(c, 1);
    for (int i = 0; i < 3; ++i) {
      // Three POS drafts dated today, with no invoice number. pos_draft_data keeps the slimmer
      // body a counter sends: lines without names or tax figures.
      json draft = invoiceFor(m, rng, isoDay(0), "", true, owner, "Demo Owner");
      draft["draft"] = true;
      draft["invoice_id"] = nullptr;
      // The body the counter sent, which Day Close converts and the counter edits.
      json lines = json::array();
      for (const auto& l : draft["items"]) {
        lines.push_back({{"item_id", l["item_id"]},
                         {"unit_id", l["unit_id"]},
                         {"quantity", l["quantity"]},
                         {"unit_price", l["unit_price"]},
                         {"tax_id", l["tax_id"]},
                         {"tax_rate", l["tax_rate"]}});
      }
      json paid = json::array();
      // Each payment keeps only its method and amount.
      for (const auto& p : draft["payment_transactions"])
        paid.push_back({{"payment_method_id", p["payment_method_id"]}, {"amount", p["amount"]}});
      // A walk-in's draft gets a null customer name instead of the Walk-in Customer label
      // invoiceFor sets.
      draft["pos_draft_data"] = {{"customer_id", draft["customer_id"]},
                                 {"customer_name", draft["customer_id"].is_null() ? json(nullptr) : draft["customer_name"]},
                                 {"customer_phone", draft["customer_phone"]},
                                 {"warehouse_id", draft["warehouse_id"]},
                                 {"invoice_date", draft["invoice_date"]},
                                 {"draft", true},
                                 {"payment_methods", paid},
                                 {"items", lines}};
      int64_t id = insert(app, c, 1, "sales/pos-drafts", draft, owner);
      // The first two are hard-deleted, leaving one live draft.
      if (i < 2) resources::hardDelete(app, c, 1, "sales/pos-drafts", id);
    }
    // Two credit notes on the first customer, for the counter's credit-note payment.
    for (const auto& [days, amount] : {std::pair{-5, 150.0}, std::pair{-3, 75.5}}) {
      creditnotes::issue(app, c, 1,
                         {{"customer_id", m.customers.front()["id"]},
                          {"amount", amount},
                          {"date", isoDay(days)},
                          {"remarks", "Damaged goods allowance"}},
                         owner, "Demo Owner");
    }
    // The check at the top of the callback looks for this row, so any later call returns the
    // stored password and seeds nothing.
    c.prepare("INSERT INTO meta (key, value) VALUES ('demo_password', ?)").binds(pw).run();
  });
  return result;
}

// Runs a bulk load with the secondary indexes of `tables` dropped, then builds them again: one
// sort per index instead of a b-tree insert per row. Same transaction, so nobody sees them gone.
void withIndexesRebuilt(db::Connection& c, std::initializer_list<const char*> tables, const std::function<void()>& load) {
  // Reads each table's index names and CREATE statements from sqlite_master. sql IS NOT NULL
  // leaves out the indexes SQLite makes itself for UNIQUE and PRIMARY KEY constraints, which
  // cannot be dropped.
  std::vector<std::pair<std::string, std::string>> indexes;
  for (const char* table : tables) {
    auto st = c.prepare("SELECT name, sql FROM sqlite_master WHERE type='index' AND tbl_name=? AND sql IS NOT NULL");
    st.binds(std::string(table));
    while (st.step()) indexes.emplace_back(st.getText(0), st.getText(1));
  }
  // Names are double-quoted in case they need quoting; the exact saved SQL is run again
  // afterwards, so each index comes back as it was.
  for (const auto& [name, sql] : indexes) c.exec("DROP INDEX \"" + name + "\"");
  load();
  for (const auto& [name, sql] : indexes) c.exec(sql);
}

// Adds sales invoices to tenant 1 until the count kept in meta under seed_large reaches invoices.
// A call with the same or a lower count does nothing, and a higher count continues from where the
// last one stopped. Nothing is written when tenant 1 has no owner.
void seedLarge(App& app, int64_t invoices) {
  app.db.write([&](db::Connection& c) {
    int64_t have = 0;
    int64_t owner = 0;
    {  // statements still open would keep the indexes from being dropped below
      auto st = c.prepare("SELECT value FROM meta WHERE key='seed_large'");
      if (st.step()) have = std::stoll(st.getText(0));
      auto ownerSt = c.prepare("SELECT id FROM users WHERE tenant_id=1 AND is_owner=1 LIMIT 1");
      if (ownerSt.step()) owner = ownerSt.getInt(0);
    }
    if (have >= invoices || owner == 0) return;
    Masters m = loadMasters(c, 1);
    // Seeded from how many already exist, so a continued run draws a different stream from the
    // first.
    std::mt19937 rng(static_cast<unsigned>(have + 7));
    // Postings held in memory and written in large statements at the flush; one flush of the
    // derived figures at the end.
    books::Posting posting(app, c, 1);
    posting.holdWrites();
    // Only journal and stock_moves lose their indexes during the load. The flush runs inside the
    // callback, so the held postings are written before the indexes are built again.
    withIndexesRebuilt(c, {"journal", "stock_moves"}, [&] {
      for (int64_t i = have; i < invoices; ++i) {
        // Invoice i is dated i % 700 days back, so invoice 700 falls on today again.
        std::string date = isoDay(-static_cast<int>(i % 700));
        json inv = invoiceFor(m, rng, date, sales::nextNumber(c, 1, "SALES_INVOICE", "INV", date), false, owner, "Demo Owner");
        insertInto(app, c, 1, "sales/invoices", inv, owner);
        posting.postDocument("sales/invoices", inv);
      }
      posting.flush();
    });
    // INSERT OR REPLACE keeps a single seed_large row holding the new count.
    c.prepare("INSERT OR REPLACE INTO meta (key, value) VALUES ('seed_large', ?)").binds(std::to_string(invoices)).run();
  });
}

// Adds parties to tenant 1 up to parties in all, with the same resume rule as seedLarge under its
// own meta key. Each new party gets an opening balance dated 720 days back, and receipts are added
// at five per new party.
void seedLargeParties(App& app, int64_t parties) {
  app.db.write([&](db::Connection& c) {
    int64_t have = 0;
    int64_t owner = 0;
    int64_t retail = 0;
    int64_t wholesale = 0;
    {  // statements still open would keep the indexes from being dropped below
      auto st = c.prepare("SELECT value FROM meta WHERE key='seed_large_parties'");
      if (st.step()) have = std::stoll(st.getText(0));
      auto ownerSt = c.prepare("SELECT id FROM users WHERE tenant_id=1 AND is_owner=1 LIMIT 1");
      if (ownerSt.step()) owner = ownerSt.getInt(0);
      auto cats = c.prepare(
          "SELECT id, json_extract(body, '$.name') FROM records WHERE tenant_id=1 AND resource='master/price-categories'");
      while (cats.step()) (cats.getText(1) == "Wholesale" ? wholesale : retail) = cats.getInt(0);
    }
    if (have >= parties || owner == 0) return;
    // Numbered past the demo's own parties, so names and phones stay distinct.
    constexpr int kFirst = 1000;
    std::string stamp = app.stamp();
    std::string opening = isoDay(-720);
    std::vector<json> customers;
    books::Posting posting(app, c, 1);
    posting.holdWrites();
    withIndexesRebuilt(c, {"journal"}, [&] {
      for (int64_t i = have; i < parties; ++i) {
        // At index 1000 + i no new party is both customer and vendor, since only index 7 is; every
        // fifth index is a vendor only and is left out of customers.
        json p = demoParty(kFirst + static_cast<int>(i), retail, wholesale);
        // One stamp for the whole batch. The id is written back before the opening is posted and
        // the party kept.
        p["id"] = insert(app, c, 1, "master/parties", p, owner, stamp);
        posting.postPartyOpening(p, opening);
        if (p.value("is_customer", false)) customers.push_back(std::move(p));
      }
      // Five receipts a party into the bank: its transactions, and one party's long ledger.
      std::vector<std::string> dates;
      for (int d = 0; d < 700; ++d) dates.push_back(isoDay(-d));
      // (parties - have) × 5 receipts over the last 700 days: 100 new parties give 500.
      accounts::seedLargeReceipts(app, c, 1, owner, posting, customers, (parties - have) * 5, dates);
      posting.flush();
    });
    c.prepare("INSERT OR REPLACE INTO meta (key, value) VALUES ('seed_large_parties', ?)").binds(std::to_string(parties)).run();
  });
}

// Adds items to tenant 1 up to count in all, under its own meta key, reading units, taxes,
// warehouses, categories, price categories and vendors from the demo's masters. Each new item gets
// opening stock in the first two warehouses and two adjustments, and every second one gets a
// transfer. Unlike the two loaders above, it drops no indexes.
void seedLargeItems(App& app, int64_t count) {
  app.db.write([&](db::Connection& c) {
    int64_t have = 0;
    int64_t owner = 0;
    {
      auto st = c.prepare("SELECT value FROM meta WHERE key='seed_large_items'");
      if (st.step()) have = std::stoll(st.getText(0));
      auto ownerSt = c.prepare("SELECT id FROM users WHERE tenant_id=1 AND is_owner=1 LIMIT 1");
      if (ownerSt.step()) owner = ownerSt.getInt(0);
    }
    if (have >= count || owner == 0) return;
    std::map<std::string, int64_t> unit, tax, category;
    // Units are found by symbol and taxes by name, so these items rely on the names
    // seedTenantMasters gives, such as PCS and "GST 5%".
    for (const auto& u : allOf(c, 1, "master/units")) unit[u.value("symbol", "")] = u["id"].get<int64_t>();
    for (const auto& t : allOf(c, 1, "master/taxes")) tax[t.value("name", "")] = t["id"].get<int64_t>();
    std::vector<json> warehouses = allOf(c, 1, "master/warehouses"), cats = allOf(c, 1, "master/item-categories");
    int64_t retail = 0, wholesale = 0;
    for (const auto& pc : allOf(c, 1, "master/price-categories"))
      (pc.value("is_default", false) ? retail : wholesale) = pc["id"].get<int64_t>();
    std::vector<json> vendors;
    for (const auto& p : allOf(c, 1, "master/parties"))
      if (p.value("is_vendor", false)) vendors.push_back({{"id", p["id"]}, {"name", p["name"]}});
    // Writes nothing when tenant 1 lacks a second warehouse, a category, a vendor or the PCS and
    // BOX units.
    if (warehouses.size() < 2 || cats.empty() || vendors.empty() || !unit.count("PCS") || !unit.count("BOX")) return;
    // The first two warehouses in id order serve as godown and shop.
    const json& godown = warehouses[0];
    const json& shop = warehouses[1];
    static const char* const kGoods[] = {"Rice", "Dal",       "Oil",    "Soap",    "Biscuits",
                                         "Tea",  "Spice Mix", "Pickle", "Noodles", "Candles"};
    static const int kRates[] = {5, 5, 5, 18, 18, 5, 12, 12, 18, 12};
    std::string stamp = app.stamp();
    std::string opening = isoDay(-400);
    books::Posting posting(app, c, 1);
    posting.holdWrites();
    std::vector<json> made;
    made.reserve(static_cast<size_t>(count - have));
    for (int64_t i = have; i < count; ++i) {
      int g = static_cast<int>(i % 10);
      bool boxed = i % 2 == 0;  // half are also bought by the box of 12
      // mrp runs 10 to 999. Example: i = 1 gives mrp 63, cost round(44.1) = 44, retail round(56.7)
      // = 57 and wholesale round(53.55) = 54.
      double mrp = 10 + static_cast<double>((i * 53) % 990);
      double cost = std::round(mrp * 0.7);
      char sku[32], barcode[32];
      const long long n = static_cast<long long>(i) + 1;
      // Numbering from i + 1 gives i = 1 the SKU BLK-000002 and carries on across resumed runs.
      std::snprintf(sku, sizeof sku, "BLK-%06lld", n);
      std::snprintf(barcode, sizeof barcode, "29%011lld", n);
      json units = json::array({{{"unit_id", unit["PCS"]}, {"conversion_rate", 1}, {"is_base", true}, {"sort_order", 0}}});
      if (boxed) units.push_back({{"unit_id", unit["BOX"]}, {"conversion_rate", 12}, {"is_base", false}, {"sort_order", 1}});
      // Every fortieth item (i % 40 == 0) opens with 5 per warehouse, under its threshold of 20;
      // the rest open with 60 to 459, varied by the warehouse id.
      double low = i % 40 == 0 ? 5 : 0;  // a few below their threshold
      json whItems = json::array();
      for (const json* w : {&godown, &shop}) {
        double q = low > 0 ? low : static_cast<double>(60 + (i * 17 + (*w)["id"].get<int64_t>()) % 400);
        whItems.push_back({{"warehouse_id", (*w)["id"]}, {"opening_qty", q}, {"threshold_qty", 20}, {"is_active", true}});
      }
      const json& vendor = vendors[static_cast<size_t>(i) % vendors.size()];
      std::string taxName = "GST " + std::to_string(kRates[g]) + "%";
      json item = {
          {"name", std::string(kGoods[g]) + " Lot " + std::to_string(1001 + i)},
          {"sku", sku},
          {"barcode", barcode},
          {"hsn_code", std::to_string(2000 + g * 11)},
          {"gst_treatment", "taxable"},
          {"inventory_type", "inventory"},
          {"mrp", mrp},
          {"purchase_price", cost},
          {"tax_id", tax[taxName]},
          {"is_tax_inclusive", i % 3 == 0},
          {"item_category_id", cats[static_cast<size_t>(i) % cats.size()]["id"]},
          {"base_unit_id", unit["PCS"]},
          {"default_sales_unit_id", unit["PCS"]},
          {"default_purchase_unit_id", boxed ? unit["BOX"] : unit["PCS"]},
          {"units", units},
          {"prices",
           json::array({{{"price_category_id", retail}, {"sale_price", std::round(mrp * 0.9)}, {"tax_id", tax[taxName]}},
                        {{"price_category_id", wholesale}, {"sale_price", std::round(mrp * 0.85)}, {"tax_id", tax[taxName]}}})},
          {"warehouse_items", whItems},
          {"reorder_qty", 48},
          {"vendor_id", vendor["id"]},
          {"item_vendors", json::array({{{"vendor_id", vendor["id"]},
                                         {"vendor", vendor},
                                         {"price", cost},
                                         {"lead_time_days", 3},
                                         {"min_order_qty", boxed ? 12 : 1},
                                         {"vendor_part_no", nullptr},
                                         {"is_preferred", true}}})},
          {"is_active", true},
          {"is_available_on_pos", i % 10 != 9},
          {"is_pos_favourite", false}};
      // describe works on the body before the insert, so the stored record and the posted opening
      // both carry what it leaves there.
      items::describe(c, 1, item);
      // The id is written back so the opening and the adjustments below can refer to the item.
      item["id"] = insert(app, c, 1, "master/items", item, owner, stamp);
      posting.postItemOpening(item, opening);
      made.push_back(std::move(item));
    }
    // Two adjustments an item (in at the godown, out at the shop) and a transfer for every second
    // item, spread over the last year.
    for (size_t k = 0; k < made.size(); ++k) {
      const json& item = made[k];
      // Item k's adjustment in is dated 1 + k % 360 days back, and its adjustment out and any
      // transfer a day later, which is today at the latest.
      int day = -1 - static_cast<int>(k % 360);
      items::storeAdjustment(app, c, 1, owner, item, godown, item["base_unit_id"], 6, "CORRECTION", "Manual Count Correction",
                             isoDay(day), posting);
      items::storeAdjustment(app, c, 1, owner, item, shop, item["base_unit_id"], -2, "DAMAGED", "Damaged", isoDay(day + 1),
                             posting);
      // Odd k skip the transfer, so items 0, 2, 4 and so on each move 10 pieces from the godown to
      // the shop.
      if (k % 2 != 0) continue;
      json line = {{"item_id", item["id"]}, {"item_name", item["name"]},
                   {"sku", item["sku"]},    {"unit_id", item["base_unit_id"]},
                   {"unit_name", "Pieces"}, {"quantity", 10},
                   {"base_quantity", 10}};
      items::storeTransfer(app, c, 1, owner,
                           {{"from_warehouse_id", godown["id"]},
                            {"to_warehouse_id", shop["id"]},
                            {"date", isoDay(day + 1)},
                            {"items", json::array({line})}},
                           posting.stock());
    }
    // One flush after every item, adjustment and transfer; the meta count is written only after
    // it.
    posting.flush();
    c.prepare("INSERT OR REPLACE INTO meta (key, value) VALUES ('seed_large_items', ?)").binds(std::to_string(count)).run();
  });
}

}  // namespace tulvar
