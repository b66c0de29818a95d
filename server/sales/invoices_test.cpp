// Desk sales invoices over HTTP against the real server: stock and the customer's balance through
// post, update, draft, finalize and delete; the screen's guards repeated by the server.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <map>

#include "test_server.h"

namespace {

using namespace tulvar::testing;

// Both tests share one server process and one test item, created once for the suite. The first
// test's stock figures start from the item's opening 50, so they hold only while no earlier test
// has sold that item.
class InvoicesTest : public ::testing::Test {
 protected:
  // Runs once before any test. It collects, for each payment-method type, the id of the first
  // method listed, and the ids of the PCS and BOX units and the 18 % tax. It then creates the
  // item: PCS as the base unit, BOX worth 10 PCS, 50 in warehouse 1.
  static void SetUpTestSuite() {
    server_ = new ServerProcess({"--demo-password", kPassword});
    Api a = owner();
    const json methods = a.get("master/payment-methods?per_page=100").body["data"]["data"];
    for (const auto& m : methods) {
      std::string type = m["type"];
      // Only the first method of each type is kept, so accounts_["cash"] and accounts_["credit"]
      // are stable ids for the whole suite.
      if (!accounts_.count(type)) accounts_[type] = m["id"];
    }
    int64_t pcs = 0, box = 0, gst18 = 0;
    const json units = a.get("master/units?per_page=100").body["data"]["data"];
    for (const auto& u : units) {
      if (u["symbol"] == "PCS") pcs = u["id"];
      if (u["symbol"] == "BOX") box = u["id"];
    }
    const json taxes = a.get("master/taxes?per_page=100").body["data"]["data"];
    for (const auto& t : taxes)
      if (t["rate"] == 18) gst18 = t["id"];
    pcs_ = pcs;
    box_ = box;
    auto item = a.post("master/items", {{"name", "Invoice Test Soap"},
                                        {"tax_id", gst18},
                                        {"is_tax_inclusive", false},
                                        {"units",
                                         {{{"unit_id", pcs}, {"conversion_rate", 1}, {"is_base", true}, {"sort_order", 0}},
                                          {{"unit_id", box}, {"conversion_rate", 10}, {"is_base", false}, {"sort_order", 1}}}},
                                        {"warehouse_items", {{{"warehouse_id", 1}, {"opening_qty", 50}}}}});
    // ASSERT_EQ in a void static function only returns from it. A failed item creation leaves
    // item_ at 0, and the tests then fail on their own checks.
    ASSERT_EQ(item.status, 201) << item.raw;
    item_ = item.body["data"]["id"];
  }
  static void TearDownTestSuite() { delete server_; }
  static Api owner() { return as("owner@demo.test"); }
  static Api as(const std::string& email) {
    Api a(server_->port);
    a.signIn(email);
    return a;
  }
  static json party(const Api& a, const std::string& name, const std::string& state, double limit = 0) {
    auto r = a.post("master/parties", {{"name", name}, {"is_customer", true}, {"state_code", state}, {"credit_limit", limit}});
    EXPECT_EQ(r.status, 201) << r.raw;
    return r.body["data"];
  }
  // Answers the current stock in warehouse 1, or -1 when the item has no row for that warehouse.
  static double stock(const Api& a) {
    const json rows = a.get("master/items/" + std::to_string(item_)).body["data"]["warehouse_items"];
    for (const auto& w : rows)
      if (w["warehouse_id"] == 1) return w["current_stock"].get<double>();
    return -1;
  }
  static double balance(const Api& a, const json& p) {
    return a.get("master/parties/" + p["id"].dump()).body["data"]["balance"].get<double>();
  }
  // An invoice of boxes and pieces of the test item at 1000 a box, 100 a piece, GST 18 % on top.
  static json body(const json& customer, double boxes, double pieces, const std::string& account, double received = 0) {
    json lines = json::array();
    if (boxes > 0)
      lines.push_back(
          {{"item_id", item_}, {"unit_id", box_}, {"quantity", boxes}, {"unit_price", 1000}, {"conversion_rate", 10}});
    if (pieces > 0)
      lines.push_back({{"item_id", item_}, {"unit_id", pcs_}, {"quantity", pieces}, {"unit_price", 100}, {"conversion_rate", 1}});
    // A null customer sends customer_id as null, which the server treats as a walk-in sale.
    json b = {{"customer_id", customer.is_null() ? json(nullptr) : customer["id"]},
              {"warehouse_id", 1},
              {"invoice_date", today()},
              {"payment_method_id", accounts_[account]},
              {"discount_type", "percent"},
              {"discount_value", nullptr},
              {"round_off", 0},
              {"items", lines}};
    // The receipt fields are sent only for a positive amount, and the money is always received in
    // cash, whatever the invoice's own payment method.
    if (received > 0) {
      b["receipt_amount"] = received;
      b["receipt_payment_method_id"] = accounts_["cash"];
    }
    return b;
  }
  static std::string today() {
    // Shifting the clock by 330 minutes before reading it as UTC gives the date in India
    // (UTC+5:30). The invoice date then matches the tenant's "today" near midnight.
    std::time_t t = std::time(nullptr) + std::time_t{330} * 60;  // the demo tenant keeps India's time
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", std::gmtime(&t));
    return buf;
  }
  // Works from today() rather than the raw clock, so the offset dates share its timezone. Parsing
  // the date and converting it with timegm fixes the time at midnight UTC, so adding whole days of
  // 86400 seconds cannot cross a daylight-saving change.
  static std::string daysFromToday(int days) {
    std::tm tm{};
    strptime(today().c_str(), "%Y-%m-%d", &tm);
    std::time_t t = timegm(&tm) + static_cast<std::time_t>(days) * 86400;
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", std::gmtime(&t));
    return buf;
  }
  static inline ServerProcess* server_ = nullptr;
  static inline std::map<std::string, json> accounts_;
  static inline int64_t item_ = 0, pcs_ = 0, box_ = 0;
};

// Reads the serial after the last '/' of invoice_id. std::stoi throws if that part is not a
// number; a null invoice_id, as on a draft, fails on the conversion to string.
int numberOf(const json& invoice) {
  std::string n = invoice["invoice_id"];
  return std::stoi(n.substr(n.rfind('/') + 1));
}

TEST_F(InvoicesTest, StockAndBalanceThroughPostUpdateFinalizeAndDelete) {
  Api a = owner();
  json customer = party(a, "Desk Customer", "27");
  json first, draft, second;
  // Each step runs an action, then checks the stock and the customer's balance expected after it,
  // so every figure below is cumulative.
  struct Step {
    std::string what;
    std::function<void()> run;
    double stock, balance;
  };
  std::vector<Step> steps = {
      {"credit sale of 2 boxes and 3 pieces, 500 received in cash",
       [&] {
         auto r = a.post("sales/invoices", body(customer, 2, 3, "credit", 500), {{"Idempotency-Key", "desk-1"}});
         ASSERT_EQ(r.status, 201) << r.raw;
         first = r.body["data"];
         EXPECT_EQ(first["status"], "ACTIVE");
         // Two boxes and three pieces are 2×1000 + 3×100 = 2300, and 18 % of that is 414, so the
         // bill is 2714. The customer's state 27 gives CGST and SGST of 207 each. Stock falls by
         // 2×10 + 3 = 23 to 27, and the balance is 2714 − 500 received = 2214.
         EXPECT_EQ(first["bill_amount"], 2714);  // 2300 + 18 %
         EXPECT_EQ(first["cgst_amount"], 207);
         EXPECT_EQ(first["igst_amount"], 0);
         // A resend under the same key answers the same invoice.
         auto again = a.post("sales/invoices", body(customer, 2, 3, "credit", 500), {{"Idempotency-Key", "desk-1"}});
         EXPECT_EQ(again.body["data"]["id"], first["id"]) << again.raw;
         auto receipts = a.get("sales/payment-receipts?source_ref_search=" + first["invoice_id"].get<std::string>());
         ASSERT_EQ(receipts.body["data"]["data"].size(), 1u) << receipts.raw;
         EXPECT_EQ(receipts.body["data"]["data"][0]["amount"], 500);
       },
       27, 2214},
      {"updated to one box, nothing received",
       [&] {
         // One box is 1000 + 180 = 1180 and moves 10 pieces, so stock is 50 − 10 = 40. With no
         // receipt the old 500 receipt is gone and the balance is the full 1180.
         auto r = a.call("PUT", "sales/invoices/" + first["id"].dump(), body(customer, 1, 0, "credit"));
         ASSERT_EQ(r.status, 200) << r.raw;
         EXPECT_EQ(r.body["data"]["invoice_id"], first["invoice_id"]);
         EXPECT_EQ(a.get("sales/payment-receipts?source_ref_search=" + first["invoice_id"].get<std::string>())
                       .body["data"]["data"]
                       .size(),
                   0u);
       },
       40, 1180},
      {"a draft of 5 pieces moves nothing and has no number",
       [&] {
         auto r = a.post("sales/invoices/drafts", body(customer, 0, 5, "credit"), {{"Idempotency-Key", "desk-2"}});
         ASSERT_EQ(r.status, 201) << r.raw;
         draft = r.body["data"];
         EXPECT_EQ(draft["status"], "draft");
         EXPECT_TRUE(draft["invoice_id"].is_null());
       },
       40, 1180},
      {"an invoice saved after the draft takes the next number; cash moves no balance",
       [&] {
         // Two pieces paid in cash take stock to 38. The balance stays at 1180 because nothing is
         // owed.
         auto r = a.post("sales/invoices", body(customer, 0, 2, "cash"));
         ASSERT_EQ(r.status, 201) << r.raw;
         second = r.body["data"];
         EXPECT_EQ(numberOf(second), numberOf(first) + 1);
       },
       38, 1180},
      {"the draft, finalized, is numbered then and posted",
       [&] {
         // The draft of 5 pieces posts only now: stock 38 − 5 = 33, and the balance rises by 500 +
         // 90 = 590 to 1770. It takes the number after the cash invoice, so drafts hold no number
         // while unfinalized.
         auto r = a.post("sales/invoices/" + draft["id"].dump() + "/finalize", {{"payment_method_id", accounts_["credit"]}});
         ASSERT_EQ(r.status, 200) << r.raw;
         EXPECT_EQ(r.body["data"]["status"], "ACTIVE");
         EXPECT_EQ(numberOf(r.body["data"]), numberOf(second) + 1);
         auto twice = a.post("sales/invoices/" + draft["id"].dump() + "/finalize", {{"payment_method_id", accounts_["credit"]}});
         EXPECT_EQ(twice.status, 422) << twice.raw;
       },
       33, 1770},
      {"the first invoice deleted with remarks",
       [&] {
         // Deleting the first invoice returns its 10 pieces (stock 43) and removes its 1180 from
         // the balance (590).
         auto r = a.call("DELETE", "sales/invoices/" + first["id"].dump(), {{"remarks", "Entered twice"}});
         ASSERT_EQ(r.status, 200) << r.raw;
         EXPECT_EQ(a.get("sales/invoices/" + first["id"].dump()).body["data"]["delete_remarks"], "Entered twice");
       },
       43, 590},
  };
  // An ASSERT inside a step's lambda leaves only that lambda. The loop still checks stock and
  // balance for the step and runs the steps after it.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.run();
    EXPECT_DOUBLE_EQ(stock(a), s.stock);
    EXPECT_DOUBLE_EQ(balance(a, customer), s.balance);
  }

  // Across states the tax is IGST; copy data carries the lines without number or money received.
  json away = party(a, "Away Customer", "29");
  // State 29 differs from 27, so one piece's tax of 18 is charged as IGST and no CGST.
  auto r = a.post("sales/invoices", body(away, 0, 1, "cash"));
  ASSERT_EQ(r.status, 201) << r.raw;
  EXPECT_EQ(r.body["data"]["igst_amount"], 18);
  EXPECT_EQ(r.body["data"]["cgst_amount"], 0);
  json copy = a.get("sales/invoices/" + r.body["data"]["id"].dump() + "/copy-data").body["data"];
  EXPECT_EQ(copy["items"][0]["quantity"], 1);
  EXPECT_FALSE(copy.contains("invoice_id"));

  // The books check runs over the server's data directory, and an exit status of 0 is expected.
  auto [status, out] = checkBooks(server_->dataDir());
  EXPECT_EQ(status, 0) << out;
}

// What the screen would have stopped, sent directly: refused with the reason, nothing stored.
TEST_F(InvoicesTest, GuardedBodiesAreRefused) {
  Api a = owner();
  json near = party(a, "Limited Customer", "27", 1000);
  json plain = party(a, "Guarded Customer", "27");
  auto with = [](json b, const std::string& key, const json& v) {
    b[key] = v;
    return b;
  };
  struct Case {
    std::string user;
    json body;
    std::string field, message;
  };
  std::vector<Case> cases = {
      {"owner@demo.test", body(near, 0, 30, "credit", 200), "customer_id", "Credit limit exceeded by \u20b92,340.00"},
      {"owner@demo.test", body(plain, 0, 1000, "cash"), "items.0.quantity",
       "Insufficient stock: available " + std::to_string(static_cast<int>(stock(a))) +
           ", requested 1000. Enable \"Allow negative stock\" to oversell."},
      {"owner@demo.test", with(body(plain, 0, 1, "cash"), "round_off", 1), "round_off",
       "The round-off must be less than one rupee either way."},
      {"owner@demo.test", with(body(plain, 0, 1, "cash"), "payment_method_id", nullptr), "payment_method_id",
       "Payment method is required"},
      {"owner@demo.test", body(nullptr, 0, 1, "credit"), "payment_method_id", "A walk-in sale must be paid in full."},
      {"clerk@demo.test", with(body(plain, 0, 1, "cash"), "discount_value", 5), "discount_value",
       "You do not have permission to give a discount on an invoice."},
      {"clerk@demo.test", with(body(plain, 0, 1, "cash"), "invoice_date", daysFromToday(-3)), "invoice_date",
       "You may not date an invoice more than 2 days back."},
      {"clerk@demo.test", with(body(plain, 0, 1, "cash"), "invoice_date", daysFromToday(1)), "invoice_date",
       "You may not date an invoice after today."},
  };
  // The stock and the invoice total are read before the refused posts, then compared after them to
  // show that nothing was stored.
  double before = stock(a);
  int64_t count = a.get("sales/invoices?per_page=1").body["data"]["total"];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field + ": " + c.message);
    auto r = as(c.user).post("sales/invoices", c.body);
    EXPECT_EQ(r.status, 422) << r.raw;
    // Only the first message under each field is compared, so a case fails if another error for
    // that field comes first.
    EXPECT_EQ(r.body["errors"][c.field][0], c.message) << r.raw;
  }
  EXPECT_DOUBLE_EQ(stock(a), before);
  EXPECT_EQ(a.get("sales/invoices?per_page=1").body["data"]["total"], count);
  // The clerk inside the window and without a discount saves.
  EXPECT_EQ(
      as("clerk@demo.test").post("sales/invoices", with(body(plain, 0, 1, "cash"), "invoice_date", daysFromToday(-2))).status,
      201);

  // With negative stock allowed the oversold body saves, and the books still agree.
  ASSERT_EQ(a.call("PUT", "admin/settings/inventory", {{"allow_negative_stock", true}}).status, 200);
  auto oversold = a.post("sales/invoices", body(plain, 0, 1000, "cash"));
  EXPECT_EQ(oversold.status, 201) << oversold.raw;
  // Negative stock is switched off again so the setting does not carry into later tests in the
  // same server.
  ASSERT_EQ(a.call("PUT", "admin/settings/inventory", {{"allow_negative_stock", false}}).status, 200);
  auto [status, out] = checkBooks(server_->dataDir());
  EXPECT_EQ(status, 0) << out;
}

}  // namespace
