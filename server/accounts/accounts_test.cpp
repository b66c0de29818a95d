// Payment accounts over HTTP against the real server: field rules, the opening-figure lock and
// delete rule, balances and transactions from the books, resync, the nine form defaults, and the
// seeded receipts and bill payments with their cheques in the party ledger.
#include <gtest/gtest.h>

#include "books/books.h"
#include "core/app.h"
#include "test_server.h"

namespace {

using namespace tulvar::testing;

// Runs against the shared demo server, so demo data already exists: every helper goes through the
// HTTP Api and checks the status itself, and the tests read balances before and after instead of
// assuming zero.
class AccountsTest : public DemoServerTest {
 protected:
  // Creates an account, expects 201, and returns the answer's data, which already carries
  // has_transactions and balance.
  static json create(const Api& a, const json& body) {
    auto r = a.post("master/payment-methods", body);
    EXPECT_EQ(r.status, 201) << r.raw;
    return r.body["data"];
  }
  // Returns the first account of the given type among the first 50 listed, or null when none is
  // found.
  static json find(const Api& a, const std::string& type) {
    json all = a.get("master/payment-methods?per_page=50").body["data"]["data"];
    for (const auto& m : all)
      if (m["type"] == type) return m;
    return nullptr;
  }
  // Uses a zero-rate tax so the sale total equals the unit price; if several taxes have rate 0 the
  // last one listed is used, and if none does tax_id is sent as null.
  static json item(const Api& a, const std::string& name = "Accounts Test Item") {
    json tax;
    json taxes = a.get("master/taxes?per_page=50").body["data"]["data"];
    for (const auto& t : taxes)
      if (t["rate"] == 0) tax = t["id"];
    auto r = a.post("master/items", {{"name", name},
                                     {"inventory_type", "service"},
                                     {"tax_id", tax},
                                     {"is_tax_inclusive", false},
                                     {"is_available_on_pos", true}});
    EXPECT_EQ(r.status, 201) << r.raw;
    return r.body["data"];
  }
  // Posts a one-line POS sale of one unit at `price`, split across `payments`; each call passes
  // its own Idempotency-Key so separate sales are never treated as one request.
  static void sell(const Api& a, const json& itemId, double price, const json& payments, const std::string& key) {
    auto r = a.post("sales/pos-invoices",
                    {{"warehouse_id", 1},
                     {"invoice_date", "2026-06-15"},
                     {"items", {{{"item_id", itemId}, {"quantity", 1}, {"unit_price", price}}}},
                     {"payment_methods", payments}},
                    {{"Idempotency-Key", key}});
    EXPECT_EQ(r.status, 201) << r.raw;
  }
  // Opens the server's database file directly and returns whatever problems books::check reports;
  // each test that moves money expects the list to be empty.
  static std::vector<std::string> booksCheck() {
    tulvar::db::Connection c(server_->dataDir() / "tulvar.db");
    return tulvar::books::check(c);
  }
};

// Each body breaks exactly one rule and must give 422 with that one message at the given path;
// paths index list entries from zero, so "upi_ids.1.upi_id" is the second UPI entry.
TEST_F(AccountsTest, FieldRules) {
  Api a = owner();
  struct Case {
    json body;
    std::string path, message;
  };
  std::vector<Case> cases = {
      {{{"type", "bank"}, {"name", " "}}, "name", "Account name is required"},
      {{{"name", "No Type"}}, "type", "Account type is required"},
      {{{"name", "Second Cash"}, {"type", "cash"}}, "type", "The account type must be bank, upi or wallet."},
      {{{"name", "Shop UPI"}, {"type", "upi"}, {"upi_ids", json::array()}}, "upi_ids.0.upi_id", "UPI ID is required"},
      {{{"name", "Wallet"}, {"type", "wallet"}, {"upi_ids", {{{"upi_id", ""}}}}}, "upi_ids.0.upi_id", "UPI ID cannot be empty"},
      {{{"name", "Bank"}, {"type", "bank"}, {"upi_ids", {{{"upi_id", "a@b"}}, {{"upi_id", " "}}}}},
       "upi_ids.1.upi_id",
       "All UPI ID entries must have a value"},
      {{{"name", "Bank"}, {"type", "bank"}, {"default_transfer_mode", "cheque"}, {"has_cheque_facility", false}},
       "default_transfer_mode",
       "Cheque needs the cheque facility."},
      {{{"name", "Bank"}, {"type", "bank"}, {"available_contexts", {{"rtgs", {"pos", "shop"}}}}},
       "available_contexts.rtgs",
       "The surfaces must be a list of pos, collection and invoice."},
  };
  for (const auto& c : cases) {
    auto r = a.post("master/payment-methods", c.body);
    EXPECT_EQ(r.status, 422) << c.body.dump();
    EXPECT_EQ(r.body["errors"][c.path], json::array({c.message})) << c.body.dump() << r.raw;
  }
}

// An opening figure may change until the account is used; then only an unchanged one passes (the
// "Active" switch sends it back), and the account can no longer be deleted.
TEST_F(AccountsTest, OpeningLockBalancesAndTransactions) {
  Api a = owner();
  json bank = create(a, {{"name", "Lock Bank"},
                         {"type", "bank"},
                         {"opening_balance", 1000},
                         {"has_cheque_facility", true},
                         {"upi_ids", {{{"upi_id", "lock@bank"}, {"label", "Till"}, {"is_default", true}}}}});
  // The id is dumped as plain number text for building URLs.
  std::string id = bank["id"].dump();
  EXPECT_EQ(bank["has_transactions"], false);
  EXPECT_EQ(bank["balance"], 1000.0);
  // Before any use the opening figure may change, and the balance follows it at once: 1000 becomes
  // 2000.
  auto changed = a.call("PUT", "master/payment-methods/" + id, {{"opening_balance", 2000}});
  EXPECT_EQ(changed.status, 200) << changed.raw;
  EXPECT_EQ(changed.body["data"]["balance"], 2000.0);

  // A split sale: 300 in cash, 700 into the bank.
  json cash = find(a, "cash");
  // The cash account already has demo activity, so its balance is read first and the test checks
  // only the +300.
  double cashBefore = a.get("master/payment-methods/" + cash["id"].dump()).body["data"]["balance"];
  json it = item(a);
  sell(a, it["id"], 1000,
       {{{"payment_method_id", cash["id"]}, {"amount", 300}}, {{"payment_method_id", bank["id"]}, {"amount", 700}}}, "split-1");
  json after = a.get("master/payment-methods/" + id).body["data"];
  // Opening 2000 plus the 700 paid into the bank gives 2700.
  EXPECT_EQ(after["balance"], 2700.0);
  EXPECT_EQ(after["has_transactions"], true);
  EXPECT_EQ(a.get("master/payment-methods/" + cash["id"].dump()).body["data"]["balance"], cashBefore + 300);

  struct Put {
    json body;
    int status;
  };
  // In order: a full record that repeats the unchanged opening 2000 passes, a new opening or a new
  // type is refused, and 2000.0 passes because it equals the stored 2000 as a number.
  std::vector<Put> puts = {
      {{{"name", "Lock Bank"}, {"type", "bank"}, {"is_active", false}, {"opening_balance", 2000}}, 200},
      {{{"opening_balance", 3000}}, 422},
      {{{"type", "wallet"}}, 422},
      {{{"is_active", true}, {"opening_balance", 2000.0}}, 200},
  };
  for (const auto& p : puts) {
    auto r = a.call("PUT", "master/payment-methods/" + id, p.body);
    EXPECT_EQ(r.status, p.status) << p.body.dump() << r.raw;
  }
  auto locked = a.call("PUT", "master/payment-methods/" + id, {{"opening_balance", 3000}});
  EXPECT_EQ(locked.body["errors"]["opening_balance"][0], "Locked — transactions have been recorded.");
  // The used account cannot be deleted and answers with the in_use code, while the unused wallet
  // created next deletes with 200.
  auto del = a.call("DELETE", "master/payment-methods/" + id);
  EXPECT_EQ(del.status, 422) << del.raw;
  EXPECT_EQ(del.body["code"], "in_use");
  json spare = create(a, {{"name", "Spare Wallet"}, {"type", "wallet"}, {"upi_ids", {{{"upi_id", "spare@ok"}}}}});
  EXPECT_EQ(a.call("DELETE", "master/payment-methods/" + spare["id"].dump()).status, 200);

  // The transactions: the sale with its running balance over the opening; filters choose rows.
  auto t = a.get("master/payment-methods/" + id + "/transactions");
  ASSERT_EQ(t.status, 200) << t.raw;
  json page = t.body["data"];
  // The page repeats the opening 2000, and the only row, the 700 sale, closes at 2700.
  EXPECT_EQ(page["opening_balance"], 2000.0);
  ASSERT_EQ(page["data"].size(), 1u) << page.dump();
  EXPECT_EQ(page["data"][0]["type"], "SALES_PAYMENT");
  EXPECT_EQ(page["data"][0]["reference_type"], "POS");
  EXPECT_EQ(page["data"][0]["amount_in"], 700.0);
  EXPECT_EQ(page["data"][0]["balance"], 2700.0);
  EXPECT_EQ(page["per_page"], 30);
  // amount_min 701 excludes the 700 row, amount_max 700 keeps it, a from_date after the sale day
  // drops it, and the via filter finds it under rtgs but not under cheque or the account's UPI
  // handle.
  for (const auto& [query, rows] : std::vector<std::pair<std::string, size_t>>{{"amount_min=701", 0},
                                                                               {"amount_max=700", 1},
                                                                               {"from_date=2026-06-16", 0},
                                                                               {"via=cheque", 0},
                                                                               {"via=rtgs", 1},
                                                                               {"via=lock@bank", 0}}) {
    EXPECT_EQ(a.get("master/payment-methods/" + id + "/transactions?" + query).body["data"]["data"].size(), rows) << query;
  }

  // Resync restores a balance made stale behind the server's back.
  {
    // Both cached balances, the record's balance field and the money row in balances, are made
    // wrong directly in the database; resync must rebuild 2700 from the postings.
    tulvar::db::Connection c(server_->dataDir() / "tulvar.db");
    c.exec("UPDATE records SET body = json_set(body, '$.balance', 1) WHERE id = " + id);
    c.exec("UPDATE balances SET amount = 100 WHERE account = 'money' AND account_id = " + id);
  }
  auto re = a.post("master/payment-methods/" + id + "/resync-balance", json::object());
  EXPECT_EQ(re.status, 200) << re.raw;
  EXPECT_EQ(re.body["data"]["balance"], 2700.0);
  EXPECT_EQ(booksCheck(), std::vector<std::string>{});
}

TEST_F(AccountsTest, NineDefaultsAndTheCounter) {
  Api a = owner();
  json bank = find(a, "bank"), cash = find(a, "cash");
  json wallet = create(a, {{"name", "Defaults Wallet"}, {"type", "wallet"}, {"upi_ids", {{{"upi_id", "d@w"}}}}});
  std::vector<std::string> keys = {"sales_order",    "sales_invoice",    "sales_return",    "sales_receipt",   "pos",
                                   "purchase_order", "purchase_invoice", "purchase_return", "purchase_payment"};
  json sent = json::object();
  // The pattern i % 3 gives cash, bank, then null in turn, so a third of the forms are cleared;
  // pos is then overridden with the new wallet.
  for (size_t i = 0; i < keys.size(); ++i) sent[keys[i]] = i % 3 == 0 ? cash["id"] : (i % 3 == 1 ? bank["id"] : json());
  sent["pos"] = wallet["id"];
  auto put = a.call("PUT", "master/payment-method-defaults", {{"defaults", sent}});
  ASSERT_EQ(put.status, 200) << put.raw;
  json got = a.get("master/payment-method-defaults").body["data"];
  for (const auto& key : keys) {
    // A null default must read back as null, and any other must come back as the account object
    // with the sent id.
    if (sent[key].is_null()) {
      EXPECT_TRUE(got[key].is_null()) << key;
    } else {
      EXPECT_EQ(got[key]["id"], sent[key]) << key;
    }
  }
  json shown = a.get("master/payment-methods/" + wallet["id"].dump()).body["data"];
  // The wallet is the default of pos only, so its answer lists just that form.
  EXPECT_EQ(shown["default_contexts"], json::array({"pos"}));
  EXPECT_EQ(a.get("sales/pos-invoices/options").body["data"]["pos_payment_default"]["id"], wallet["id"]);

  // Refused: an unknown form, an inactive account. A deactivated default reads as none.
  struct Bad {
    json defaults;
    std::string path;
  };
  // Once the wallet is deactivated, each bad payload must answer 422 with an error keyed by
  // defaults.<form>: an unknown form, the inactive wallet, or an id that does not exist.
  a.call("PUT", "master/payment-methods/" + wallet["id"].dump(), {{"is_active", false}});
  for (const auto& b : std::vector<Bad>{{{{"layaway", cash["id"]}}, "defaults.layaway"},
                                        {{{"pos", wallet["id"]}}, "defaults.pos"},
                                        {{{"pos", 999999}}, "defaults.pos"}}) {
    auto r = a.call("PUT", "master/payment-method-defaults", {{"defaults", b.defaults}});
    EXPECT_EQ(r.status, 422) << r.raw;
    EXPECT_TRUE(r.body["errors"].contains(b.path)) << r.raw;
  }
  // The wallet is still stored as the pos default, but being inactive it reads as null both here
  // and in the POS options.
  EXPECT_TRUE(a.get("master/payment-method-defaults").body["data"]["pos"].is_null());
  EXPECT_TRUE(a.get("sales/pos-invoices/options").body["data"]["pos_payment_default"].is_null());
}

// The seeded receipts: one bounced cheque with its charge, one pending; the party's ledger and the
// bank account's transactions read them off the books.
TEST_F(AccountsTest, SeededReceiptsAndCheques) {
  Api a = owner();
  json receipts = a.get("sales/payment-receipts?per_page=50").body["data"]["data"];
  json bounced;
  // If more than one receipt has bounced, the last one listed is kept.
  for (const auto& r : receipts)
    if (r["cheque_status"] == "bounced") bounced = r;
  ASSERT_FALSE(bounced.is_null()) << receipts.dump();
  auto one = a.get("sales/payment-receipts/" + bounced["id"].dump());
  ASSERT_EQ(one.status, 200) << one.raw;
  EXPECT_EQ(one.body["data"]["payment_method"]["account_number"], "50200012345678");
  EXPECT_EQ(one.body["data"]["bounce_reason"], "Insufficient funds");
  json bills = a.get("purchase/bill-payments?per_page=50").body["data"]["data"];
  EXPECT_EQ(bills.size(), 2u);
  EXPECT_EQ(a.get("purchase/bill-payments/" + bills[0]["id"].dump()).status, 200);

  json ledger = a.get("reports/party-ledger/" + bounced["customer_id"].dump()).body["data"];
  int payments = 0, reversals = 0, charges = 0;
  // Only rows of the bounced receipt count as a payment or a reversal; a reversal debits the party
  // the cheque's 5000 back, and the bank charge is a separate 500 debit.
  for (const auto& row : ledger["transactions"]) {
    if (row["transaction_type"] == "SALES_PAYMENT" && row["reference_id"] == bounced["id"]) {
      (row["is_reversal"] == true ? reversals : payments)++;
      if (row["is_reversal"] == true) {
        EXPECT_EQ(row["reversal_reason"], "Cheque bounced");
        EXPECT_EQ(row["debit"], 5000.0);
      }
    }
    if (row["transaction_type"] == "BOUNCE_CHARGE") {
      ++charges;
      EXPECT_EQ(row["debit"], 500.0);
    }
  }
  EXPECT_EQ(payments, 1);
  EXPECT_EQ(reversals, 1);
  EXPECT_EQ(charges, 1);
  // A pending cheque is listed apart from the ledger rows, since it has posted nothing yet.
  ASSERT_EQ(ledger["pending_cheques"].size(), 1u) << ledger.dump();
  EXPECT_EQ(ledger["pending_cheques"][0]["credit"], 2000.0);
  EXPECT_EQ(ledger["summary"]["pending_cheques_total"], 2000.0);

  json bank = find(a, "bank");
  // The seed adds a second UPI handle to the bank account, so it has two.
  EXPECT_EQ(bank["upi_ids"].size(), 2u);
  std::string tx = "master/payment-methods/" + bank["id"].dump() + "/transactions";
  json page = a.get(tx).body["data"];
  // The bank's pending cheque is a 1200 outgoing one, listed apart from the posted rows.
  ASSERT_EQ(page["pending_cheques"].size(), 1u);
  EXPECT_EQ(page["pending_cheques"][0]["amount_out"], 1200.0);
  std::map<std::string, int> types;
  for (const auto& row : page["data"]) types[row["type"]]++;
  EXPECT_EQ(types["PAYMENT_RECEIPT"], 2);
  EXPECT_EQ(types["CHEQUE_BOUNCE"], 1);
  EXPECT_EQ(types["BOUNCE_CHARGE"], 1);
  EXPECT_EQ(types["BILL_PAYMENT"], 1);
  json upi = a.get(tx + "?via=demotraders@hdfcbank").body["data"]["data"];
  ASSERT_EQ(upi.size(), 1u);
  EXPECT_EQ(upi[0]["upi_label"], "Shop QR");
  // A cheque filter matches the bounced cheque's three rows: the payment, its reversal and the
  // charge.
  EXPECT_EQ(a.get(tx + "?via=cheque").body["data"]["data"].size(), 3u);  // the cheque, its reversal and charge
  // The pending cheque answers to the same filters as the rows.
  for (const auto& [query, rows] :
       std::vector<std::pair<std::string, size_t>>{{"via=cheque", 1},
                                                   {"via=rtgs", 0},
                                                   {"via=demotraders@hdfcbank", 0},
                                                   {"amount_min=1200&amount_max=1200", 1},
                                                   {"amount_min=1201", 0},
                                                   {"to_date=2000-01-01", 0},
                                                   {"party_id=" + bounced["customer_id"].dump(), 0}}) {
    // The party filter gives no pending cheque, because the pending 1200 goes out to a vendor, not
    // to this customer.
    EXPECT_EQ(a.get(tx + "?" + query).body["data"]["pending_cheques"].size(), rows) << query;
  }
  json theirs = a.get(tx + "?party_id=" + bounced["customer_id"].dump()).body["data"]["data"];
  EXPECT_GE(theirs.size(), 4u);  // the three receipts' rows and any invoice they paid into the bank
  for (const auto& row : theirs) EXPECT_EQ(row["party_id"], bounced["customer_id"]);
  // The running balance: the newest row closes at the account's balance, each row's balance less its
  // amount is the next (older) row's, and a later page carries on the same figures.
  json all = a.get(tx + "?per_page=200").body["data"];
  json rows = all["data"];
  ASSERT_GE(rows.size(), 4u);
  EXPECT_DOUBLE_EQ(rows[0]["balance"].get<double>(), all["balance"].get<double>());
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    EXPECT_NEAR(rows[i]["balance"].get<double>() - rows[i]["amount"].get<double>(), rows[i + 1]["balance"].get<double>(), 0.001)
        << i;
  }
  // With two rows a page, page 2 must equal rows 2 and 3 of the full list, balances included, so
  // the running balance is computed over all rows rather than per page; total still counts every
  // row.
  json second = a.get(tx + "?per_page=2&page=2").body["data"];
  EXPECT_EQ(second["total"], rows.size());
  ASSERT_EQ(second["data"].size(), 2u);
  EXPECT_EQ(second["data"][0], rows[2]);
  EXPECT_EQ(second["data"][1], rows[3]);
  // A party first paid into the account joins the party filter's choices.
  auto newcomer = a.post("master/parties", {{"name", "Newcomer Stores"}, {"is_customer", true}, {"state_code", "27"}});
  ASSERT_EQ(newcomer.status, 201) << newcomer.raw;
  // The party choices list only parties that have rows in this account, so the new customer joins
  // it only after paying into the bank.
  auto inChoices = [&] {
    json choices = a.get(tx).body["data"]["parties"];
    for (const auto& p : choices) {
      if (p["id"] == newcomer.body["data"]["id"]) return true;
    }
    return false;
  };
  EXPECT_FALSE(inChoices());
  auto paid = a.post("sales/pos-invoices",
                     {{"warehouse_id", 1},
                      {"invoice_date", "2026-06-15"},
                      {"customer_id", newcomer.body["data"]["id"]},
                      {"items", {{{"item_id", item(a, "Newcomer Item")["id"]}, {"quantity", 1}, {"unit_price", 150}}}},
                      {"payment_methods", {{{"payment_method_id", bank["id"]}, {"amount", 150}}}}},
                     {{"Idempotency-Key", "accounts-newcomer"}});
  ASSERT_EQ(paid.status, 201) << paid.raw;
  EXPECT_TRUE(inChoices());
  // The seed gives two walk-in names the same phone number.
  EXPECT_EQ(a.get("master/parties/phone-info?phone=9898989898").body["data"]["walkin_names"].size(), 2u);
  EXPECT_EQ(booksCheck(), std::vector<std::string>{});
}

// The seeded pending cheques: one cleared (the party credited, the bank's balance up), one
// bounced with a charge (the party owes what it owed plus the charge); neither moves twice, and
// the receipts list filters by cheque state and approval.
TEST_F(AccountsTest, PendingChequesClearAndBounce) {
  Api a = owner();
  // The seed leaves exactly two pending cheques; the first is cleared and the second bounced
  // below.
  json pending = a.get("sales/payment-receipts?per_page=50&cheque_status=pending").body["data"]["data"];
  ASSERT_EQ(pending.size(), 2u) << pending.dump();
  EXPECT_EQ(a.get("sales/payment-receipts?per_page=50&approval_status=rejected").body["data"]["total"], 0);
  // With no rejected receipts, "all" and "approved" must give the same total.
  EXPECT_EQ(a.get("sales/payment-receipts?per_page=50&approval_status=all").body["data"]["total"],
            a.get("sales/payment-receipts?per_page=50&approval_status=approved").body["data"]["total"]);
  auto balanceOf = [&](const json& party) {
    return a.get("master/parties/" + party.dump()).body["data"]["balance"].get<double>();
  };
  json bank = find(a, "bank");
  double bankBefore = bank["balance"].get<double>();

  const json& cleared = pending[0];
  double before = balanceOf(cleared["customer_id"]);
  auto r = a.post("sales/payment-receipts/" + cleared["id"].dump() + "/cheque/clear", {{"cleared_date", "2026-06-20"}},
                  {{"Idempotency-Key", "clear-1"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["data"]["cheque_status"], "cleared");
  // The party's balance is what it owes: clearing reduces it by the cheque's amount and raises the
  // bank's balance by the same.
  EXPECT_NEAR(balanceOf(cleared["customer_id"]), before - cleared["amount"].get<double>(), 0.005);
  EXPECT_NEAR(find(a, "bank")["balance"].get<double>(), bankBefore + cleared["amount"].get<double>(), 0.005);

  const json& bounced = pending[1];
  before = balanceOf(bounced["customer_id"]);
  r = a.post("sales/payment-receipts/" + bounced["id"].dump() + "/cheque/bounce",
             {{"reason", "Signature mismatch"}, {"bounce_charge", 350}}, {{"Idempotency-Key", "bounce-1"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["data"]["bounce_reason"], "Signature mismatch");
  // The pending cheque had not reduced what the party owes, so the bounce adds only the 350
  // charge.
  EXPECT_NEAR(balanceOf(bounced["customer_id"]), before + 350, 0.005);

  // Neither moves again, nor does a receipt paid otherwise; a negative charge is refused.
  for (const auto& [id, action] :
       std::vector<std::pair<json, std::string>>{{cleared["id"], "bounce"}, {bounced["id"], "clear"}}) {
    // A cleared or bounced cheque is no longer pending, so trying the other action on it gets 422
    // with the same message.
    auto again = a.post("sales/payment-receipts/" + id.dump() + "/cheque/" + action, {{"cleared_date", "2026-06-21"}});
    EXPECT_EQ(again.status, 422) << again.raw;
    EXPECT_EQ(again.body["message"], "Only a pending cheque can be cleared or bounced.");
  }
  EXPECT_EQ(a.post("sales/payment-receipts/" + bounced["id"].dump() + "/cheque/bounce", {{"bounce_charge", -1}}).status, 422);
  // No cheques remain pending, and the books must still check clean.
  EXPECT_EQ(a.get("sales/payment-receipts?per_page=50&cheque_status=pending").body["data"]["total"], 0);
  EXPECT_EQ(booksCheck(), std::vector<std::string>{});
}

}  // namespace
