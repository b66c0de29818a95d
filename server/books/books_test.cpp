// The books as the POS and the masters leave them: the real server over HTTP writes, and the
// journal, the stock ledger and the figures on records are then read from its data folder.
#include "books/books.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

#include "books/money.h"
#include "sales/tax.h"
#include "test_server.h"

namespace {

using namespace tulvar::testing;
using tulvar::books::Ledger;

// Every test shares one server process and one App opened on its data folder, so figures such as
// stock, balances and the trial balance build up across tests rather than starting empty. Writes
// go over HTTP as a device would send them; reads go straight to the server's database through
// app_.
class BooksTest : public ::testing::Test {
 protected:
  // Starts the server once for the whole suite, then opens a second App on the same data folder so
  // tests can query the journal and ledgers directly instead of through the API.
  static void SetUpTestSuite() {
    server_ = new ServerProcess({"--demo-password", kPassword});
    tulvar::Config cfg;
    cfg.dataDir = server_->dataDir().string();
    app_ = new tulvar::App(cfg);
  }
  // The App goes before the server process, so its database handle is closed before the server and
  // its folder are torn down.
  static void TearDownTestSuite() {
    delete app_;
    delete server_;
  }
  static Api owner() {
    Api a(server_->port);
    a.signIn("owner@demo.test");
    return a;
  }
  // Returns the id of the first tax master with exactly this rate, or null if none matches; only
  // the first 50 taxes are searched.
  static json taxOf(const Api& a, int rate) {
    json taxes = a.get("master/taxes?per_page=50").body["data"]["data"];
    for (const auto& t : taxes)
      if (t["rate"] == rate) return t["id"];
    return nullptr;
  }
  // Matches on the payment method's type ("cash", "upi", "credit", "bank"), so with several
  // accounts of one type it returns whichever the list gives first.
  static json accountOf(const Api& a, const std::string& type) {
    json accounts = a.get("master/payment-methods?per_page=50").body["data"]["data"];
    for (const auto& m : accounts)
      if (m["type"] == type) return m;
    return nullptr;
  }
  static json create(const Api& a, const std::string& path, const json& body) {
    auto r = a.post(path, body);
    EXPECT_EQ(r.status, 201) << r.raw;
    return r.body["data"];
  }
  // The body also sends current_stock and total_stock of 12345. The server is expected to ignore
  // both and derive stock only from opening_qty, which WorkedDocuments checks: 100 opening gives
  // total_stock 100.
  static json item(const Api& a, const std::string& name, int rate, double purchase, double opening) {
    return create(a, "master/items",
                  {{"name", name},
                   {"inventory_type", "inventory"},
                   {"tax_id", taxOf(a, rate)},
                   {"is_tax_inclusive", false},
                   {"purchase_price", purchase},
                   {"is_available_on_pos", true},
                   {"warehouse_items", json::array({{{"warehouse_id", 1}, {"opening_qty", opening}, {"current_stock", 12345}},
                                                    {{"warehouse_id", 2}, {"opening_qty", 0}}})},
                   {"total_stock", 12345}});
  }
  static json line(const json& it, double qty, double price) {
    return {{"item_id", it["id"]}, {"quantity", qty}, {"unit_price", price}};
  }
  // Returns 0 when the response has no numeric id. The failed status is already reported, and
  // get<int64_t>() on a non-number would throw.
  static int64_t sell(const Api& a, const json& body, const std::string& key) {
    auto r = a.post("sales/pos-invoices", body, {{"Idempotency-Key", key}});
    EXPECT_EQ(r.status, 201) << r.raw;
    return r.body["data"]["id"].is_number() ? r.body["data"]["id"].get<int64_t>() : 0;
  }
  // A document's live entries, by account ("party:12"), in paise.
  static std::map<std::string, int64_t> entries(const std::string& family, int64_t id) {
    // Reads the journal directly for tenant 1. Rows with reversed_at set are left out, so an
    // unposted document shows no entries even though its rows remain. HAVING drops accounts whose
    // live entries cancel out.
    auto lease = app_->db.reader();
    auto st = lease->prepare(
        "SELECT account, account_id, SUM(amount) FROM journal WHERE tenant_id=1 AND doc_family=? AND doc_id=? AND "
        "reversed_at IS NULL GROUP BY account, account_id HAVING SUM(amount) != 0");
    st.binds(family, id);
    std::map<std::string, int64_t> out;
    while (st.step()) {
      std::string key = st.getText(0);
      // Single-account heads have id 0 and print as the bare name ("sales"); heads with an id
      // print as "party:12". key() builds the same form from a JSON id.
      if (st.getInt(1) != 0) key += ":" + std::to_string(st.getInt(1));
      out[key] = st.getInt(2);
    }
    return out;
  }
  static std::string key(const char* account, const json& id) { return std::string(account) + ":" + id.dump(); }
  static int64_t paise(const json& v) { return tulvar::money::toPaise(v.get<double>()); }
  // Returns the checker's exit status and its text output; a status of 0 means every invariant
  // held.
  static std::pair<int, std::string> checkBooks() { return tulvar::testing::checkBooks(server_->dataDir()); }
  static inline ServerProcess* server_ = nullptr;
  static inline tulvar::App* app_ = nullptr;
};

// Runs before any test in this file writes anything, so it checks the demo data exactly as the
// server seeded it on its first start.
TEST_F(BooksTest, DemoBooksAgreeFromTheFirstStart) {
  auto [status, out] = checkBooks();
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("The books agree."), std::string::npos) << out;
}

// Worked documents to the paisa: each one's entries, and the figures they leave on records.
TEST_F(BooksTest, WorkedDocuments) {
  Api a = owner();
  json cash = accountOf(a, "cash"), upi = accountOf(a, "upi");
  json rice = item(a, "Worked Rice", 5, 40, 100);
  int64_t riceId = rice["id"].get<int64_t>();
  // Opening stock: 100 at 40 in the first warehouse; whatever the body said about stock.
  EXPECT_EQ(rice["total_stock"], 100.0);
  EXPECT_EQ(rice["warehouse_items"][0]["current_stock"], 100.0);
  // 100 units at 40 rupees is 4000 rupees, or 400000 paise: stock is debited and opening equity
  // credited by the same amount.
  EXPECT_EQ(entries("opening/items", riceId),
            (std::map<std::string, int64_t>{{"opening_equity", -400000}, {"stock:" + rice["id"].dump(), 400000}}));

  // Opening balances of a party (from the form's two amounts) and of an account.
  json away = create(a, "master/parties",
                     {{"name", "Worked Bengaluru Buyer"},
                      {"state_code", "29"},
                      {"is_customer", true},
                      {"balance_receivable", 250},
                      {"balance", 1}});
  // The party's opening comes from balance_receivable, 250. The client's "balance": 1 is ignored,
  // because balance is derived from the journal.
  EXPECT_EQ(away["opening_balance"], 250.0);
  EXPECT_EQ(away["balance"], 250.0);
  json local = create(a, "master/parties", {{"name", "Worked Dadar Buyer"}, {"state_code", "27"}, {"is_customer", true}});
  json bank = create(a, "master/payment-methods", {{"name", "Worked Bank"}, {"type", "bank"}, {"opening_balance", 1000}});
  EXPECT_EQ(bank["balance"], 1000.0);
  // An opening of 1000 rupees posts 100000 paise to the bank's money account against opening
  // equity.
  EXPECT_EQ(entries("opening/payment-methods", bank["id"].get<int64_t>()),
            (std::map<std::string, int64_t>{{"opening_equity", -100000}, {key("money", bank["id"]), 100000}}));

  auto sale = [&](json customer, json lines, json payments) {
    return json{{"customer_id", customer.is_null() ? json(nullptr) : customer["id"]},
                {"warehouse_id", 1},
                {"invoice_date", "2026-06-15"},
                {"items", lines},
                {"payment_methods", payments}};
  };
  std::string stockKey = "stock:" + rice["id"].dump();
  // Cash, CGST + SGST, round-off: 3 x 99.99 at 5% = 299.97 + 15.00 = 314.97, billed 315.
  int64_t cashSale = sell(a, sale(nullptr, {line(rice, 3, 99.99)}, {{{"method", "CASH"}, {"amount", 315}}}), "worked-cash");
  EXPECT_EQ(entries("sales/pos-invoices", cashSale), (std::map<std::string, int64_t>{{key("money", cash["id"]), 31500},
                                                                                     {"output_cgst", -750},
                                                                                     {"output_sgst", -750},
                                                                                     {"round_off", -3},
                                                                                     {"sales", -29997},
                                                                                     {stockKey, -12000},
                                                                                     {"cogs", 12000}}));
  // Out of state on credit: IGST, the party owes the bill.
  int64_t creditSale = sell(a, sale(away, {line(rice, 2, 50)}, json::array()), "worked-credit");
  EXPECT_EQ(entries("sales/pos-invoices", creditSale),
            (std::map<std::string, int64_t>{
                {key("party", away["id"]), 10500}, {"output_igst", -500}, {"sales", -10000}, {stockKey, -8000}, {"cogs", 8000}}));
  // The opening 250 plus this 105 gives the 355 shown.
  EXPECT_EQ(a.get("master/parties/" + away["id"].dump()).body["data"]["balance"], 355.0);
  // Split between cash and UPI.
  int64_t split = sell(a,
                       sale(nullptr, {line(rice, 1, 99.99)},
                            {{{"method", "CASH"}, {"amount", 100}}, {{"payment_method_id", upi["id"]}, {"amount", 5}}}),
                       "worked-split");
  // 99.99 at 5% gives 5.00 tax, split 2.50 CGST and 2.50 SGST, for 104.99. That is billed 105, so
  // 1 paisa goes to round_off, and 100 + 5 are received across the two money accounts.
  EXPECT_EQ(entries("sales/pos-invoices", split), (std::map<std::string, int64_t>{{key("money", cash["id"]), 10000},
                                                                                  {key("money", upi["id"]), 500},
                                                                                  {"output_cgst", -250},
                                                                                  {"output_sgst", -250},
                                                                                  {"round_off", -1},
                                                                                  {"sales", -9999},
                                                                                  {stockKey, -4000},
                                                                                  {"cogs", 4000}}));
  // A 10% discount: sales at the full price, the discount on its own account, tax after it.
  json discounted = sale(nullptr, {line(rice, 10, 100)}, {{{"method", "CASH"}, {"amount", 945}}});
  discounted["discount_type"] = "percent";
  discounted["discount_value"] = 10;
  int64_t disc = sell(a, discounted, "worked-discount");
  // 10 x 100 = 1000 is credited to sales and 100 debited to discount. Tax is charged on the 900:
  // 45, split 22.50 each. 900 + 45 = 945 in cash, with no round-off.
  EXPECT_EQ(entries("sales/pos-invoices", disc), (std::map<std::string, int64_t>{{key("money", cash["id"]), 94500},
                                                                                 {"discount", 10000},
                                                                                 {"output_cgst", -2250},
                                                                                 {"output_sgst", -2250},
                                                                                 {"sales", -100000},
                                                                                 {stockKey, -40000},
                                                                                 {"cogs", 40000}}));
  // An edit to another customer and quantity replaces the entries and the stock moves.
  auto edited =
      a.call("PUT", "sales/pos-invoices/" + std::to_string(creditSale), sale(local, {line(rice, 4, 50)}, json::array()));
  ASSERT_EQ(edited.status, 200) << edited.raw;
  EXPECT_EQ(entries("sales/pos-invoices", creditSale), (std::map<std::string, int64_t>{{key("party", local["id"]), 21000},
                                                                                       {"output_cgst", -500},
                                                                                       {"output_sgst", -500},
                                                                                       {"sales", -20000},
                                                                                       {stockKey, -16000},
                                                                                       {"cogs", 16000}}));
  // The first buyer loses the 105 and is back to its opening 250, and the local buyer now owes the
  // 210.
  EXPECT_EQ(a.get("master/parties/" + away["id"].dump()).body["data"]["balance"], 250.0);
  EXPECT_EQ(a.get("master/parties/" + local["id"].dump()).body["data"]["balance"], 210.0);
  // A soft delete takes the cash sale off the books and puts the goods back.
  ASSERT_EQ(a.call("DELETE", "sales/pos-invoices/" + std::to_string(cashSale)).status, 200);
  // Empty because entries() hides rows with reversed_at set; the deleted sale's journal rows are
  // not expected to vanish.
  EXPECT_TRUE(entries("sales/pos-invoices", cashSale).empty());
  // An uninvoiced sale posts nothing until it is converted.
  json later = sale(nullptr, {line(rice, 0.125, 240)}, {{{"method", "CASH"}, {"amount", 32}}});
  later["draft"] = true;
  int64_t draft = sell(a, later, "worked-draft");
  // Nothing is posted under the draft's own family before conversion.
  EXPECT_TRUE(entries("sales/pos-drafts", draft).empty());
  auto converted = a.post("sales/pos-invoices/" + std::to_string(draft) + "/convert", json::object());
  ASSERT_EQ(converted.status, 200) << converted.raw;
  // The converted invoice gets its own id, read from the response. 0.125 x 240 = 30 plus 1.50 tax
  // = 31.50, billed 32, so 50 paise go to round_off. Cost is 0.125 x 40 = 5, or 500 paise.
  EXPECT_EQ(entries("sales/pos-invoices", converted.body["data"]["id"].get<int64_t>()),
            (std::map<std::string, int64_t>{{key("money", cash["id"]), 3200},
                                            {"output_cgst", -75},
                                            {"output_sgst", -75},
                                            {"round_off", -50},
                                            {"sales", -3000},
                                            {stockKey, -500},
                                            {"cogs", 500}}));

  // Stock: 100 - 4 - 1 - 10 - 0.125 = 84.875, exactly, and its ledger says the same.
  json after = a.get("master/items/" + rice["id"].dump()).body["data"];
  EXPECT_EQ(after["total_stock"], 84.875);
  auto lease = app_->db.reader();
  auto ledger = tulvar::books::stockLedger(*lease, 1, riceId, "2000-01-01", "2099-12-31");
  // The deleted cash sale's 3 units are back, and the edited sale counts 4, not 2. Stock ledger
  // quantities are in thousandths of a unit, so 84.875 is 84875.
  EXPECT_EQ(ledger.closingQty, 84875);
  // 84875 thousandths at 4000 paise per unit gives 84875 x 4000 / 1000 = 339500 paise, which is
  // 3395 rupees.
  EXPECT_EQ(ledger.closingValue, 84875 * 4000 / 1000);  // 84.875 at 40 rupees
  // The party's ledger closes at its balance; the cash ledger at the cash account's.
  Ledger party = tulvar::books::ledger(*lease, 1, "party", local["id"].get<int64_t>(), "2026-06-01", "2026-06-30");
  EXPECT_EQ(party.opening, 0);
  ASSERT_EQ(party.rows.size(), 1u);
  EXPECT_EQ(party.closing, 21000);
  Ledger cashLedger = tulvar::books::ledger(*lease, 1, "money", cash["id"].get<int64_t>(), "2000-01-01", "2099-12-31");
  EXPECT_EQ(cashLedger.closing, paise(a.get("master/payment-methods/" + cash["id"].dump()).body["data"]["balance"]));
  // Debits are positive and credits negative, so balanced postings make all trial-balance rows sum
  // to exactly zero.
  int64_t trial = 0;
  for (const auto& r : tulvar::books::trialBalance(*lease, 1)) trial += r.balance;
  EXPECT_EQ(trial, 0);
  auto sheet = tulvar::books::balanceSheet(*lease, 1, "2099-12-31");
  EXPECT_EQ(sheet.assets, sheet.liabilities + sheet.equity);
  // The period runs from before any possible date, so the profit is all-time. It must then equal
  // equity less opening equity, which is the retained profit.
  auto pl = tulvar::books::profitAndLoss(*lease, 1, "0000-00-00", "2099-12-31");
  EXPECT_EQ(pl.netProfit, sheet.equity - sheet.openingEquity);
  EXPECT_GT(pl.sales, 0);
}

// A walk-in bill the device totals at 270 is 270 on the server too, and paying 270 settles it.
TEST_F(BooksTest, WalkInPaysTheDevicesBill) {
  Api a = owner();
  json taxed = item(a, "Bill Check Taxed", 5, 100, 10);
  json plain = item(a, "Bill Check Plain", 0, 100, 10);
  // Half off a taxed line and an untaxed one, paid in cash at the 270 the device works out. The
  // server must reach the same bill and round-off.
  json body = {{"customer_id", nullptr},
               {"warehouse_id", 1},
               {"invoice_date", "2026-06-16"},
               {"discount_type", "percent"},
               {"discount_value", 50},
               {"items", {line(taxed, 1, 200.10), line(plain, 1, 328.88)}},
               {"payment_methods", {{{"method", "CASH"}, {"amount", 270}}}}};
  int64_t id = sell(a, body, "bill-270");
  auto inv = a.get("sales/pos-invoices/" + std::to_string(id)).body["data"];
  EXPECT_EQ(inv["bill_amount"], 270.0);
  EXPECT_EQ(inv["round_off"], 0.5);
  // Any paisa left over when tax is spread after the discount must not be put on the 0% line.
  EXPECT_EQ(inv["items"][1]["tax_amount"], 0.0);  // the 0% line takes no leftover paisa
}

TEST_F(BooksTest, ClientsCannotWriteServerFigures) {
  Api a = owner();
  // The opening is 7 at 12% tax. The PUT below tries to set stock to 999, and the response must
  // still show the derived 7.
  json it = item(a, "Owned Stock", 12, 10, 7);
  auto put =
      a.call("PUT", "master/items/" + it["id"].dump(),
             {{"total_stock", 999}, {"warehouse_items", {{{"warehouse_id", 1}, {"opening_qty", 7}, {"current_stock", 999}}}}});
  ASSERT_EQ(put.status, 200) << put.raw;
  EXPECT_EQ(put.body["data"]["total_stock"], 7.0);
  EXPECT_EQ(put.body["data"]["warehouse_items"][0]["current_stock"], 7.0);
  json party = create(a, "master/parties", {{"name", "Owned Balance"}, {"is_customer", true}, {"opening_balance", -40}});
  // The client-sent balance is dropped while the name change is kept, so the opening -40 stays the
  // balance.
  auto pput = a.call("PUT", "master/parties/" + party["id"].dump(), {{"balance", 1}, {"name", "Owned Balance 2"}});
  ASSERT_EQ(pput.status, 200) << pput.raw;
  EXPECT_EQ(pput.body["data"]["balance"], -40.0);
  EXPECT_EQ(pput.body["data"]["name"], "Owned Balance 2");
  json cash = accountOf(a, "cash");
  auto del = a.call("DELETE", "master/payment-methods/" + cash["id"].dump());
  EXPECT_EQ(del.status, 422);
  EXPECT_EQ(del.body["message"], "System accounts cannot be deleted.");
  // Clearing is_system in the body does not let the cash account be deactivated. The server still
  // refuses, with its own message.
  json whole = cash;
  whole["is_active"] = false;
  whole["balance"] = 123456;
  whole["is_system"] = false;
  auto off = a.call("PUT", "master/payment-methods/" + cash["id"].dump(), whole);
  EXPECT_EQ(off.status, 422);
  EXPECT_EQ(off.body["message"], "System accounts cannot be deactivated.");
  json credit = accountOf(a, "credit");
  EXPECT_EQ(a.call("DELETE", "master/payment-methods/" + credit["id"].dump()).status, 422);
  // A whole record sent back unchanged changes nothing the server owns.
  auto same = a.call("PUT", "master/payment-methods/" + cash["id"].dump(), cash);
  ASSERT_EQ(same.status, 200) << same.raw;
  EXPECT_EQ(same.body["data"]["balance"], cash["balance"]);
}

// 500 sales, edits, deletes and conversions in a fixed random order, the last part from 8
// clients at once: afterwards every invariant holds.
TEST_F(BooksTest, RandomisedSequenceKeepsTheBooks) {
  Api a = owner();
  std::vector<json> items, customers;
  json listed = a.get("master/items?per_page=60&is_available_on_pos=1").body["data"]["data"];
  for (const auto& it : listed)
    if (it.value("inventory_type", "") == "inventory" && it.value("tax", json()).is_object()) items.push_back(it);
  json parties = a.get("master/parties?per_page=20&is_customer=1").body["data"]["data"];
  for (const auto& p : parties) customers.push_back(p);
  json upi = accountOf(a, "upi");
  ASSERT_GT(items.size(), 10u);
  // Each call owns its seeded generator, Api session and list of ids, so each client's sequence is
  // reproducible. A client only deletes or edits invoices it created itself. op 0–1 deletes (when
  // there is something to delete), 8 edits, 9 creates a draft and converts it, and the rest create
  // invoices.
  auto run = [&](unsigned seed, int count, std::vector<int64_t>& mine) {
    std::mt19937 rng(seed);
    Api c = owner();
    for (int i = 0; i < count; ++i) {
      int op = static_cast<int>(rng() % 10);
      if (op < 2 && !mine.empty()) {
        int64_t id = mine[rng() % mine.size()];
        auto r = c.call("DELETE", "sales/pos-invoices/" + std::to_string(id));
        // The same id can be picked again after it was deleted, which answers 422.
        EXPECT_TRUE(r.status == 200 || r.status == 422) << r.raw;  // 422: deleted already
        continue;
      }
      json lines = json::array();
      int n = 1 + static_cast<int>(rng() % 3);
      for (int k = 0; k < n; ++k) {
        // Quantities run from 0.001 to 4.000 units and prices from 0 to 499.99 rupees, which
        // exercises fractional stock and paisa rounding.
        const auto thousandths = static_cast<double>(1 + rng() % 4000);
        const auto paise = static_cast<double>(rng() % 50000);
        lines.push_back(line(items[rng() % items.size()], thousandths / 1000.0, paise / 100.0));
      }
      json customer = rng() % 2 ? customers[rng() % customers.size()] : json(nullptr);
      // Elements of a braced initializer are evaluated left to right, so the rng() calls here
      // happen in a fixed order and the seed fully fixes the body.
      json body = {{"customer_id", customer.is_null() ? json(nullptr) : customer["id"]},
                   {"warehouse_id", 1 + rng() % 2},
                   {"invoice_date", "2026-07-" + std::to_string(10 + rng() % 18)},
                   {"items", lines},
                   {"discount_type", rng() % 3 ? json(nullptr) : json("percent")},
                   {"discount_value", rng() % 15},
                   {"draft", op == 9}};
      // Walk-ins pay the bill as the device works it out; customers pay part or nothing.
      body["payment_methods"] = json::array();
      std::vector<tulvar::sales::Line> figures;
      for (const auto& l : lines) {
        // Every line's item_id came from items, so the search always finds a match and
        // dereferencing it is sound.
        const json& it = *std::find_if(items.begin(), items.end(), [&](const json& x) { return x["id"] == l["item_id"]; });
        figures.push_back({l["quantity"].get<double>(), l["unit_price"].get<double>(), it["tax"]["rate"].get<double>(),
                           it["is_tax_inclusive"].get<bool>()});
      }
      std::string type = body["discount_type"].is_string() ? "percent" : "";
      // Works the bill out as a device would: same lines, discount, home state "27" and
      // whole-rupee rounding. That lets walk-ins pay it exactly.
      double bill = tulvar::money::rupees(tulvar::sales::compute(figures, type, body["discount_value"].get<double>(), 0, "27", "",
                                                                 tulvar::sales::Rounding::WholeRupee)
                                              .billAmount);
      if (customer.is_null()) {
        // A walk-in pays the whole bill, a third of it (rounded down) by UPI and the rest in cash.
        // For example, 100 is paid as 33 UPI plus 67 cash.
        body["payment_methods"] = {{{"method", "CASH"}, {"amount", bill - std::floor(bill / 3)}},
                                   {{"payment_method_id", upi["id"]}, {"amount", std::floor(bill / 3)}}};
      } else if (rng() % 2) {
        // A named customer pays half in cash (rounded down) on one branch of the coin flip, and
        // nothing on the other, leaving the rest on their balance.
        body["payment_methods"] = {{{"method", "CASH"}, {"amount", std::floor(bill / 2)}}};
      }
      if (op == 8 && !mine.empty()) {
        int64_t id = mine[rng() % mine.size()];
        body["draft"] = false;
        auto r = c.call("PUT", "sales/pos-invoices/" + std::to_string(id), body);
        // An id picked for editing may already have been deleted by this client, which answers
        // 404.
        EXPECT_TRUE(r.status == 200 || r.status == 404) << r.raw;  // 404: deleted meanwhile
        continue;
      }
      auto r =
          c.post("sales/pos-invoices", body, {{"Idempotency-Key", "rand-" + std::to_string(seed) + "-" + std::to_string(i)}});
      ASSERT_EQ(r.status, 201) << r.raw;
      int64_t id = r.body["data"]["id"].get<int64_t>();
      if (op == 9) {
        auto conv = c.post("sales/pos-invoices/" + std::to_string(id) + "/convert", json::object());
        ASSERT_EQ(conv.status, 200) << conv.raw;
        id = conv.body["data"]["id"].get<int64_t>();
      }
      mine.push_back(id);
    }
  };
  std::vector<int64_t> first;
  // The single-client part makes 260 operations, and the 8 clients below add 30 each, for 500 in
  // all.
  run(20261216, 260, first);
  // Sized to 8 before any thread starts, so no thread's vector moves while another thread is
  // writing to its own.
  std::vector<std::vector<int64_t>> theirs(8);
  std::vector<std::thread> clients;
  // k is captured by value, so each thread keeps its own seed and its own vector even as the loop
  // moves on.
  for (unsigned k = 0; k < 8; ++k) clients.emplace_back([&, k] { run(100 + k, 30, theirs[k]); });
  for (auto& t : clients) t.join();
  // The books are checked only after every client thread has joined, so no write is still in
  // flight.
  auto [status, out] = checkBooks();
  EXPECT_EQ(status, 0) << out;
}

}  // namespace
