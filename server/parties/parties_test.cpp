// Parties over HTTP against the real server: field rules, the phone look-up, list filters, the
// ledger and balance recalculation on the books, toggle and delete rules.
#include <gtest/gtest.h>

#include "core/app.h"
#include "test_server.h"

namespace {

using namespace tulvar::testing;

// One server process and its data directory serve the whole suite, so records made by one test
// stay visible to later tests.
class PartiesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new ServerProcess({"--demo-password", kPassword});
    tulvar::Config cfg;
    cfg.dataDir = server_->dataDir().string();
    // Opens the server's data directory directly; the tests use it only to read query plans.
    app_ = new tulvar::App(cfg);
  }
  static void TearDownTestSuite() {
    delete app_;
    delete server_;
  }
  static Api signedIn(const std::string& email) {
    Api a(server_->port);
    a.signIn(email);
    return a;
  }
  static json create(const Api& a, const json& body) {
    auto r = a.post("master/parties", body);
    EXPECT_EQ(r.status, 201) << r.raw;
    return r.body["data"];
  }
  // Uses a zero-rate tax (the last one listed at rate 0), so line amounts carry no tax. It puts
  // 100 units into warehouse 1 with each call.
  static json item(const Api& a) {
    json taxes = a.get("master/taxes?per_page=50").body["data"]["data"];
    json tax;
    for (const auto& t : taxes)
      if (t["rate"] == 0) tax = t["id"];
    auto r = a.post("master/items", {{"name", "Ledger Test Item"},
                                     {"inventory_type", "inventory"},
                                     {"tax_id", tax},
                                     {"is_tax_inclusive", false},
                                     {"purchase_price", 10},
                                     {"is_available_on_pos", true},
                                     {"warehouse_items", json::array({{{"warehouse_id", 1}, {"opening_qty", 100}}})}});
    EXPECT_EQ(r.status, 201) << r.raw;
    return r.body["data"];
  }
  // Gives the first payment method of that type, or null when none exists.
  static json account(const Api& a, const std::string& type) {
    json accounts = a.get("master/payment-methods?per_page=50").body["data"]["data"];
    for (const auto& m : accounts)
      if (m["type"] == type) return m;
    return nullptr;
  }
  // Each call site passes its own Idempotency-Key, so repeated sales are separate invoices.
  static void sell(const Api& a, const json& body, const std::string& key) {
    auto r = a.post("sales/pos-invoices", body, {{"Idempotency-Key", key}});
    EXPECT_EQ(r.status, 201) << r.raw;
  }
  static inline ServerProcess* server_ = nullptr;
  static inline tulvar::App* app_ = nullptr;
};

// Each case lays a patch over a valid base, expects 422, and checks the first message stored under
// the field's path.
TEST_F(PartiesTest, FieldRulesAnswerPerField) {
  Api a = signedIn("owner@demo.test");
  json base = {{"name", "Rules Party"}};
  struct Case {
    json patch;
    std::string path, message;
  };
  std::vector<Case> cases = {
      {{{"name", "  "}}, "name", "Name is required"},
      {{{"phone", "98765abcde"}}, "phone", "Phone must contain only digits"},
      {{{"phone", "98765"}}, "phone", "Phone must be exactly 10 digits"},
      {{{"email", "not-an-address"}}, "email", "Invalid email address"},
      {{{"state_code", "2"}}, "state_code", "State code must be exactly 2 digits"},
      {{{"gstin", "99AAAAA0000A1Z5"}}, "gstin", "The GSTIN must begin with a known state code."},
      {{{"gstin", "27AAAAA0000A1Z5"}, {"state_code", "29"}},
       "gstin",
       "The GSTIN does not belong to the chosen state (it must begin with 29)."},
      {{{"gstin", "29AAAA"}}, "gstin", "The GSTIN must be 15 characters."},
      {{{"balance_receivable", -1}}, "balance_receivable", "Must be positive"},
      {{{"balance_receivable", 10}, {"balance_payable", 5}},
       "balance_payable",
       "Set either the amount to receive or the amount to pay, not both."},
      {{{"credit_limit", -5}}, "credit_limit", "Must be 0 or more"},
      {{{"addresses", {{{"address_line_1", " "}, {"city", "Pune"}}}}},
       "addresses.0.address_line_1",
       "Address line 1 is required"},
      {{{"addresses", {{{"address_line_1", "1 Road"}, {"contact_phone", "12"}}}}},
       "addresses.0.contact_phone",
       "Phone must be exactly 10 digits"},
  };
  for (const auto& c : cases) {
    json body = base;
    // update overwrites matching keys, so the blank-name case replaces the base name instead of
    // adding a field.
    body.update(c.patch);
    auto r = a.post("master/parties", body);
    EXPECT_EQ(r.status, 422) << c.patch.dump();
    EXPECT_EQ(r.body["errors"][c.path][0], c.message) << c.patch.dump() << " " << r.raw;
  }
  // A well-formed registered party passes, and an update is checked as the merged record.
  json ok =
      create(a, {{"name", "Rules Party"}, {"gstin", "29AAAAA0000A1Z5"}, {"state_code", "29"}, {"is_firm_registered", true}});
  // The body sends only the state code, but it conflicts with the stored GSTIN's prefix, which
  // shows an update is validated as the merged record.
  auto bad = a.call("PUT", "master/parties/" + ok["id"].dump(), {{"state_code", "27"}});
  EXPECT_EQ(bad.status, 422);
  // Sending only the preferences succeeds and keeps the stored GSTIN, so fields left out of an
  // update are kept, not cleared.
  auto prefs = a.call("PUT", "master/parties/" + ok["id"].dump(),
                      {{"notification_channel_prefs", {{"invoice", {{"whatsapp", true}, {"email", false}}}}}});
  EXPECT_EQ(prefs.status, 200) << prefs.raw;
  EXPECT_EQ(prefs.body["data"]["notification_channel_prefs"]["invoice"]["whatsapp"], true);
  EXPECT_EQ(prefs.body["data"]["gstin"], "29AAAAA0000A1Z5");
}

TEST_F(PartiesTest, PhoneInfoWithinTheTenantAndPermission) {
  Api a = signedIn("owner@demo.test");
  json known = create(a, {{"name", "Phone Known"}, {"phone", "9000011111"}});
  // Two walk-in sales carrying one phone under two names, one more under the first name.
  json it = item(a);
  int n = 0;
  // Three walk-in sales share one phone and use two distinct names, one of them twice; the look-up
  // is expected to count 3 sales and list 2 names.
  for (const char* name : {"Ravi", "Ravi K", "Ravi"}) {
    sell(a,
         {{"customer_id", nullptr},
          {"customer_name", name},
          {"customer_phone", "9000022222"},
          {"warehouse_id", 1},
          {"invoice_date", "2026-06-15"},
          {"items", {{{"item_id", it["id"]}, {"quantity", 1}, {"unit_price", 10}}}},
          {"payment_methods", {{{"method", "CASH"}, {"amount", 10}}}}},
         "walkin-" + std::to_string(n++));
  }
  struct Case {
    std::string who, query;
    int status;
    json existing;
    int walkins;
    json names;
  };
  // exclude_id hides the matching party itself, a cashier gets the same answer as the owner, and a
  // user of another tenant sees no walk-ins for the same phone.
  std::vector<Case> cases = {
      {"owner@demo.test", "phone=9000011111", 200, {{"id", known["id"]}, {"name", "Phone Known"}}, 0, json::array()},
      {"owner@demo.test", "phone=9000011111&exclude_id=" + known["id"].dump(), 200, nullptr, 0, json::array()},
      {"owner@demo.test", "phone=9000022222", 200, nullptr, 3, {"Ravi", "Ravi K"}},
      {"cashier@demo.test", "phone=9000022222", 200, nullptr, 3, {"Ravi", "Ravi K"}},
      {"owner@second.test", "phone=9000022222", 200, nullptr, 0, json::array()},
  };
  for (const auto& c : cases) {
    Api u(server_->port);
    u.signIn(c.who);
    auto r = u.get("master/parties/phone-info?" + c.query);
    EXPECT_EQ(r.status, c.status) << c.who << " " << r.raw;
    if (c.status != 200) continue;
    EXPECT_EQ(r.body["data"]["existing_party"], c.existing) << c.query;
    EXPECT_EQ(r.body["data"]["walkin_count"], c.walkins) << c.who;
    EXPECT_EQ(r.body["data"]["walkin_names"], c.names) << c.who;
  }
  // The look-up reads an index, never every record.
  auto lease = app_->db.reader();
  for (const std::string sql :
       {"EXPLAIN QUERY PLAN SELECT id FROM records WHERE tenant_id=1 AND resource='master/parties' AND "
        "json_extract(body, '$.phone') = '9' AND deleted_at IS NULL",
        "EXPLAIN QUERY PLAN SELECT id FROM records WHERE tenant_id=1 AND json_extract(body, '$.customer_phone') = '9' AND "
        "party_id IS NULL AND deleted_at IS NULL AND resource IN ('sales/pos-invoices', 'sales/invoices')"}) {
    auto st = lease->prepare(sql);
    std::string plan;
    while (st.step()) plan += st.getText(3) + "\n";
    EXPECT_NE(plan.find("records_"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("SCAN records"), std::string::npos) << plan;
  }
}

// Expectations show how filters match: state takes a comma list, city and territory match a
// fragment regardless of case, phone matches a digit fragment, and search matches several words.
TEST_F(PartiesTest, ListFilters) {
  Api a = signedIn("owner@demo.test");
  json ka = create(a, {{"name", "Filter Mysuru Traders"},
                       {"state", "Karnataka"},
                       {"state_code", "29"},
                       {"city", "Mysuru"},
                       {"territory", "South Zone"},
                       {"phone", "9333344444"}});
  struct Case {
    std::string query;
    bool found;
  };
  std::vector<Case> cases = {
      {"state=Karnataka,Goa", true},    {"state=Goa", false},         {"city=mysu", true},
      {"territory=south", true},        {"phone=33334", true},        {"phone=0000", false},
      {"search=filter mysuru", true},   {"party_type=vendor", false}, {"is_active=false", false},
      {"created_by_ids=999999", false},
  };
  for (const auto& c : cases) {
    // per_page=1000 keeps the new party on the first page despite parties left by other tests.
    auto r = a.get("master/parties?per_page=1000&" + c.query);
    ASSERT_EQ(r.status, 200) << r.raw;
    bool found = false;
    for (const auto& row : r.body["data"]["data"]) found = found || row["id"] == ka["id"];
    EXPECT_EQ(found, c.found) << c.query;
  }
  json opts = a.get("master/parties/options").body["data"];
  EXPECT_FALSE(opts["price_categories"].empty());
  bool owner = false;
  // creators must contain at least one entry with a numeric id.
  for (const auto& u : opts["creators"]) owner = owner || u["id"].is_number();
  EXPECT_TRUE(owner) << opts.dump();
}

// The ledger over the books: an opening balance and two POS sales, one paid in cash and one on
// the credit account; then a balance made stale in the database is restored by recalculation.
TEST_F(PartiesTest, LedgerAndRecalculation) {
  Api a = signedIn("owner@demo.test");
  // balance_receivable 250 becomes the opening debit of 250.
  json p = create(a, {{"name", "Ledger Buyer"}, {"state_code", "27"}, {"balance_receivable", 250}});
  std::string id = p["id"].dump();
  json it = item(a);
  json credit = account(a, "credit");
  // Each sale is 3 × 100 = 300 at the zero tax rate.
  auto sale = [&](json payments) {
    return json{{"customer_id", p["id"]},
                {"warehouse_id", 1},
                {"invoice_date", "2026-06-15"},
                {"items", {{{"item_id", it["id"]}, {"quantity", 3}, {"unit_price", 100}}}},
                {"payment_methods", payments}};
  };
  // A cash sale posts the 300 debit and a 300 payment credit, so the running balance goes 250, 550
  // and back to 250.
  sell(a, sale({{{"method", "CASH"}, {"amount", 300}}}), "ledger-cash");
  // A sale on the credit account posts no payment row, so the balance ends at 250 + 300 = 550.
  sell(a, sale({{{"payment_method_id", credit["id"]}, {"amount", 300}}}), "ledger-credit");
  auto r = a.get("reports/party-ledger/" + id);
  ASSERT_EQ(r.status, 200) << r.raw;
  json rows = r.body["data"]["transactions"];
  struct Row {
    std::string type;
    double debit, credit, running;
  };
  std::vector<Row> expected = {
      {"OPENING_BALANCE", 250, 0, 250}, {"POS", 300, 0, 550}, {"SALES_PAYMENT", 0, 300, 250}, {"POS", 300, 0, 550}};
  ASSERT_EQ(rows.size(), expected.size()) << rows.dump(1);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(rows[i]["transaction_type"], expected[i].type) << i;
    EXPECT_EQ(rows[i]["debit"], expected[i].debit) << i;
    EXPECT_EQ(rows[i]["credit"], expected[i].credit) << i;
    EXPECT_EQ(rows[i]["running_balance"], expected[i].running) << i;
    EXPECT_EQ(rows[i]["is_deleted"], false);
  }
  // Ledger dates come back as day/month/year.
  EXPECT_EQ(rows[1]["date"], "15/06/2026");
  EXPECT_EQ(rows[2]["mode"], "Cash");
  EXPECT_EQ(r.body["data"]["summary"]["closing_balance"], 550.0);
  // A period after the sales carries the opening in.
  auto later = a.get("reports/party-ledger/" + id + "?from_date=2026-07-01&to_date=2026-07-31").body["data"];
  EXPECT_EQ(later["summary"]["opening_balance"], 550.0);
  EXPECT_TRUE(later["transactions"].empty());
  // A day that does not exist in the calendar is rejected with 422.
  EXPECT_EQ(a.get("reports/party-ledger/" + id + "?from_date=2026-02-30").status, 422);

  // Made stale behind the server's back, then recalculated from the journal.
  {
    tulvar::db::Connection c(server_->dataDir() / "tulvar.db");
    // The record body and the balances table are given different stale values, so the reads below
    // show which one each endpoint uses.
    c.exec("UPDATE records SET body = json_set(body, '$.balance', 1) WHERE id = " + id);
    c.exec("UPDATE balances SET amount = 100 WHERE account = 'party' AND account_id = " + id);
  }
  // The balance endpoint returns the record body's value, 1, not the balances table's 100.
  EXPECT_EQ(a.get("master/parties/" + id + "/balance").body["data"]["balance"], 1.0);
  // Recalculation rebuilds 550 from the journal and writes it back to the party record.
  auto re = a.post("master/parties/" + id + "/recalculate-balance", json::object());
  EXPECT_EQ(re.status, 200) << re.raw;
  EXPECT_EQ(re.body["data"]["balance"], 550.0);
  EXPECT_EQ(a.get("master/parties/" + id).body["data"]["balance"], 550.0);

  // A party with documents can only be deactivated; one without can be deleted.
  auto del = a.call("DELETE", "master/parties/" + id);
  // A party named on documents cannot be deleted and answers with code "in_use"; it can only be
  // deactivated.
  EXPECT_EQ(del.status, 422) << del.raw;
  EXPECT_EQ(del.body["code"], "in_use");
  auto off = a.post("master/parties/" + id + "/toggle-active", json::object());
  EXPECT_EQ(off.body["data"]["is_active"], false);
  json spare = create(a, {{"name", "Ledger Spare"}});
  EXPECT_EQ(a.call("DELETE", "master/parties/" + spare["id"].dump()).status, 200);
}

// The party import: rows checked into new, duplicate (phone or GSTIN held, or repeated in the
// file), needs review (same name) and error; committed through the party's own path, so the
// opening balances reach the books; an "Update" leaves the opening and the flags as they were.
TEST_F(PartiesTest, ImportChecksRowsAndCommitsThroughTheBooks) {
  Api a = signedIn("owner@demo.test");
  create(a, {{"name", "Import Phone Holder"}, {"phone", "9444400000"}});
  create(a, {{"name", "Import Gstin Holder"}, {"gstin", "27AAAAA1111A1Z5"}, {"state_code", "27"}});
  json named =
      create(a, {{"name", "Import Kaveri Mills"}, {"is_customer", false}, {"is_vendor", true}, {"balance_payable", 100}});
  // The rows are expected to sort as follows. The first row is new. Rows two, three and six are
  // duplicates: a held phone, a held GSTIN, and the first row's phone repeated in the file. Row
  // four matches an existing name regardless of case and needs review. Rows five and eight are
  // errors. The last-but-one row is also new.
  json batch = a.upload("master/imports/parties", "file", "parties.csv",
                        "name,party_type,phone,gstin,address,city,state,pincode,opening_receivable,opening_payable\r\n"
                        "Import Kaveri Stores,,9444455555,29abcde1234f1z5,5 Market Rd,Mysuru,KA,570001,800,\r\n"
                        "Other Holder,,9444400000,,,,,,,\r\n"
                        "Other Gstin,,,27AAAAA1111A1Z5,,,Maharashtra,400001,,\r\n"
                        "import kaveri mills,,,,,Hassan,,,999,\r\n"
                        "=cmd,vendor,,29ABCDE9999F1Z5,,,Karnataka,,,\r\n"
                        "Stores Again,,9444455555,,,,,,,\r\n"
                        "Import Supplier,vendor,9444466666,,,,,,,300\r\n"
                        "Bad Type,supplier,,,,,Atlantis,,,\r\n")
                   .body["data"];
  ASSERT_EQ(batch["status"], "validated") << batch.dump();
  EXPECT_EQ(batch["counts"], json({{"valid", 2}, {"duplicate", 3}, {"review", 1}, {"error", 2}}));
  const std::string at = "master/imports/batch/" + std::to_string(batch["id"].get<int64_t>());
  json review = a.get(at + "/rows?status=needs_review").body["data"];
  ASSERT_EQ(review.size(), 1u);
  EXPECT_EQ(review[0]["matched_id"], named["id"]);
  const std::string errors = a.get(at + "/errors").raw;
  // The errors output is expected to show the formula-like name with a leading apostrophe, and to
  // quote the unknown state with doubled quotes as CSV does.
  for (const char* text : {"'=cmd", "Pincode is required for GST registered parties",
                           "Party type must be customer, vendor or both", "State \"\"Atlantis\"\" is not a known state"})
    EXPECT_NE(errors.find(text), std::string::npos) << text << "\n" << errors;

  // Deciding "update" on the review row commits it along with the two new rows, 3 in all.
  json done = commitImport(a, at, {{std::to_string(review[0]["id"].get<int64_t>()), "update"}});
  EXPECT_EQ(done["status"], "completed") << done.dump();
  EXPECT_EQ(done["committed"], 3);
  auto find = [&](const std::string& name) {
    // The names contain spaces, so they are encoded as a query parameter before searching.
    json rows = a.get("master/parties?per_page=50&search=" + httplib::detail::encode_query_param(name)).body["data"]["data"];
    return rows.empty() ? json() : a.get("master/parties/" + rows[0]["id"].dump()).body["data"];
  };
  struct Case {
    std::string name;
    double balance;
    bool customer, vendor;
    json stateCode;
  };
  // Opening amounts reach the balance signed: receivable 800 gives +800, payable 300 gives -300.
  // The updated party keeps its earlier -100 and vendor-only flags despite the row's 999
  // receivable.
  for (const auto& c : std::vector<Case>{{"Import Kaveri Stores", 800, true, false, "29"},
                                         {"Import Supplier", -300, false, true, nullptr},
                                         {"Import Kaveri Mills", -100, false, true, nullptr}}) {
    json p = find(c.name);
    ASSERT_TRUE(p.is_object()) << c.name;
    EXPECT_EQ(p["balance"], c.balance) << c.name;
    EXPECT_EQ(p["is_customer"], c.customer) << c.name;
    EXPECT_EQ(p["is_vendor"], c.vendor) << c.name;
    // value() turns a missing state_code into null, so the two parties without a state compare
    // equal to nullptr.
    EXPECT_EQ(p.value("state_code", json()), c.stateCode) << c.name;
  }
  json stores = find("Import Kaveri Stores");
  // The lower-case GSTIN from the file is stored in upper case.
  EXPECT_EQ(stores["gstin"], "29ABCDE1234F1Z5");
  EXPECT_EQ(stores["addresses"][0]["address_line_1"], "5 Market Rd");
  EXPECT_EQ(find("Import Kaveri Mills")["city"], "Hassan");
  // Status 0 from the books check means the imported openings left the books consistent; otherwise
  // its report is printed.
  auto [status, report] = tulvar::testing::checkBooks(server_->dataDir());
  EXPECT_EQ(status, 0) << report;
}

}  // namespace
