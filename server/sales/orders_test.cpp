// Sales orders and the quotation editor's writes over HTTP against the real server: the figures
// recomputed from the lines, the numbering, an order moving neither stock nor balance, the
// quotation's status rule, and bodies the editors' own checks would stop, sent directly.
#include <gtest/gtest.h>

#include <ctime>

#include "test_server.h"

namespace {

using namespace tulvar::testing;

class OrdersTest : public ::testing::Test {
 protected:
  // One server serves the whole suite. Setup picks the demo data's first cash method and its 18 %
  // and 5 % taxes. It then adds a tax-exclusive item with 20 in stock in warehouse 1, and a
  // customer in state 29.
  static void SetUpTestSuite() {
    server_ = new ServerProcess({"--demo-password", kPassword});
    Api a = owner();
    const json methods = a.get("master/payment-methods?per_page=100").body["data"]["data"];
    for (const auto& m : methods)
      if (m["type"] == "cash" && cash_ == 0) cash_ = m["id"];
    const json taxes = a.get("master/taxes?per_page=100").body["data"]["data"];
    for (const auto& t : taxes) {
      // If several taxes share a rate, the last one listed wins.
      if (t["rate"] == 18) gst18_ = t["id"];
      if (t["rate"] == 5) gst5_ = t["id"];
    }
    auto item = a.post("master/items", {{"name", "Order Test Lamp"},
                                        {"tax_id", gst18_},
                                        {"is_tax_inclusive", false},
                                        {"warehouse_items", {{{"warehouse_id", 1}, {"opening_qty", 20}}}}});
    ASSERT_EQ(item.status, 201) << item.raw;
    item_ = item.body["data"]["id"];
    auto party = a.post("master/parties", {{"name", "Order Test Karnataka"}, {"is_customer", true}, {"state_code", "29"}});
    ASSERT_EQ(party.status, 201) << party.raw;
    party_ = party.body["data"]["id"];
  }
  static void TearDownTestSuite() { delete server_; }
  // Each call opens a fresh signed-in client on the suite's server.
  static Api owner() {
    Api a(server_->port);
    a.signIn("owner@demo.test");
    return a;
  }
  static std::string today() {
    // Adding 330 minutes before formatting with gmtime gives the date at UTC+5:30, so a run near
    // UTC midnight still sends that zone's today.
    std::time_t t = std::time(nullptr) + std::time_t{330} * 60;  // the demo tenant keeps India's time
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", std::gmtime(&t));
    return buf;
  }
  // Every line uses the suite's item at conversion rate 1; only quantity, price and tax vary.
  static json line(double qty, double price, json tax) {
    return {{"item_id", item_}, {"quantity", qty}, {"unit_price", price}, {"conversion_rate", 1}, {"tax_id", tax}};
  }
  // 1 x 118 at 18 % on top, for the out-of-state customer: 139.24 before the round-off.
  static json order() {
    return {{"customer_id", party_},
            {"warehouse_id", 1},
            {"invoice_date", today()},
            {"payment_method_id", cash_},
            {"round_off", -0.24},
            {"fulfillment_type", "delivery"},
            {"vehicle_number", "KA01AB1234"},
            {"items", json::array({line(1, 118, gst18_)})}};
  }
  // A walk-in's quotation: 1 x 1000 at 18 % on top, 10 % off, fare 5, 0.30 typed as round-off.
  static json quotation() {
    return {{"customer_id", nullptr},
            {"customer_name", "Asha"},
            {"customer_phone", "9876501234"},
            {"warehouse_id", 1},
            {"quotation_date", today()},
            {"valid_until", nullptr},
            {"discount_type", "percent"},
            {"discount_value", 10},
            {"fare", 5},
            {"round_off", 0.3},
            {"items", json::array({line(1, 1000, gst18_)})}};
  }
  // b is taken by value, so the base body stays unchanged for the next use.
  static json with(json b, const std::string& key, const json& v) {
    b[key] = v;
    return b;
  }
  static double stock(const Api& a) {
    const json rows = a.get("master/items/" + std::to_string(item_)).body["data"]["warehouse_items"];
    for (const auto& w : rows)
      if (w["warehouse_id"] == 1) return w["current_stock"].get<double>();
    // Returns -1 when warehouse 1 has no row, a value no real stock equals.
    return -1;
  }
  // The customer's balance is read back to show that orders post nothing.
  static double balance(const Api& a) {
    return a.get("master/parties/" + std::to_string(party_)).body["data"]["balance"].get<double>();
  }
  // These are shared by every test in the suite, so orders and numbers from earlier tests stay on
  // the server.
  static inline ServerProcess* server_ = nullptr;
  static inline int64_t cash_ = 0, gst18_ = 0, gst5_ = 0, item_ = 0, party_ = 0;
};

TEST_F(OrdersTest, OrdersAreNumberedAndPricedWithoutMovingStockOrMoney) {
  Api a = owner();
  double stockBefore = stock(a), balanceBefore = balance(a);
  // The Idempotency-Key lets the resend below return this same order.
  auto first = a.post("sales/orders", order(), {{"Idempotency-Key", "order-1"}});
  ASSERT_EQ(first.status, 201) << first.raw;
  json o = first.body["data"];
  EXPECT_EQ(o["sales_value"], 118);
  EXPECT_EQ(o["tax_amount"], 21.24);
  // 18 % of 118 is 21.24, all of it IGST because the customer's state differs from the company's.
  EXPECT_EQ(o["igst_amount"], 21.24);  // another state
  EXPECT_EQ(o["cgst_amount"], 0);
  EXPECT_EQ(o["bill_amount"], 139);  // the kept round-off inside the bill
  EXPECT_EQ(o["items"][0]["tax_amount"], 21.24);
  EXPECT_EQ(o["vehicle_number"], "KA01AB1234");
  std::string number = o["order_id"];
  EXPECT_EQ(number.rfind("SO/", 0), 0u) << number;

  // A resend under the key is the same order; the next order takes the next number.
  EXPECT_EQ(a.post("sales/orders", order(), {{"Idempotency-Key", "order-1"}}).body["data"]["id"], o["id"]);
  auto second = a.post("sales/orders", order());
  ASSERT_EQ(second.status, 201) << second.raw;
  std::string next = second.body["data"]["order_id"];
  // The counter is the part after the last '/'; the unkeyed second order must be exactly one more.
  EXPECT_EQ(std::stoi(next.substr(next.rfind('/') + 1)), std::stoi(number.substr(number.rfind('/') + 1)) + 1);

  // An update keeps the number and works the figures again; a delete keeps its remarks.
  std::string path = "sales/orders/" + o["id"].dump();
  // Two at 118 is 236 with 42.48 tax; with round_off 0 the bill is 278.48.
  auto updated = a.call("PUT", path, with(with(order(), "round_off", 0), "items", json::array({line(2, 118, gst18_)})));
  ASSERT_EQ(updated.status, 200) << updated.raw;
  EXPECT_EQ(updated.body["data"]["order_id"], number);
  EXPECT_EQ(updated.body["data"]["bill_amount"], 278.48);
  // Neither creating nor editing an order may change stock or the customer's balance.
  EXPECT_EQ(stock(a), stockBefore);
  EXPECT_EQ(balance(a), balanceBefore);
  auto found = a.get("sales/orders?customer_ids=" + std::to_string(party_) + "&per_page=100").body["data"]["data"];
  // There are only two orders, because the keyed resend did not make a third.
  EXPECT_EQ(found.size(), 2u) << found;
  ASSERT_EQ(a.call("DELETE", path, {{"remarks", "Customer cancelled"}}).status, 200);
  // The deleted order still reads back, now with the remarks sent in the DELETE body.
  EXPECT_EQ(a.get(path).body["data"]["delete_remarks"], "Customer cancelled");
  // "options" must still reach the options route rather than be read as an order id.
  EXPECT_EQ(a.get("sales/orders/options").status, 200);
}

TEST_F(OrdersTest, QuotationsFiguresNumbersAndTheOnlyStatusChange) {
  Api a = owner();
  // Quotations are numbered with the QT prefix and start as draft.
  auto r = a.post("sales/quotations", quotation(), {{"Idempotency-Key", "quote-1"}});
  ASSERT_EQ(r.status, 201) << r.raw;
  json q = r.body["data"];
  EXPECT_EQ(q["status"], "draft");
  EXPECT_EQ(q["quotation_id"].get<std::string>().rfind("QT/", 0), 0u) << q["quotation_id"];
  EXPECT_EQ(q["sales_value"], 1000);
  EXPECT_EQ(q["discount_amount"], 100);
  // Tax is 18 % of the discounted 900, so 162.
  EXPECT_EQ(q["tax_amount"], 162);
  EXPECT_EQ(q["bill_amount"], 1067.3);  // 1000 - 100 + 162 + 5, and the round-off as typed
  // The line's own tax stays on its undiscounted 1000, giving 180 against 162 on the document.
  EXPECT_EQ(q["items"][0]["tax_amount"], 180);
  EXPECT_EQ(q["items"][0]["tax_rate"], 18);

  std::string path = "sales/quotations/" + q["id"].dump();
  auto edited = a.call("PUT", path, with(quotation(), "round_off", 0));
  ASSERT_EQ(edited.status, 200) << edited.raw;
  EXPECT_EQ(edited.body["data"]["quotation_id"], q["quotation_id"]);
  // With round_off 0 the bill is the whole 1067, and the number is kept.
  EXPECT_EQ(edited.body["data"]["bill_amount"], 1067);

  // From draft the only change is to rejected; after it, nothing changes and nothing is edited.
  EXPECT_EQ(a.call("PATCH", path + "/status", {{"status", "accepted"}}).status, 422);
  auto rejected = a.call("PATCH", path + "/status", {{"status", "rejected"}});
  ASSERT_EQ(rejected.status, 200) << rejected.raw;
  EXPECT_EQ(rejected.body["data"]["status"], "rejected");
  EXPECT_EQ(a.call("PATCH", path + "/status", {{"status", "rejected"}}).status, 422);
  // A rejected quotation refuses another status change, an edit and conversion.
  EXPECT_EQ(a.call("PUT", path, quotation()).status, 422);
  EXPECT_EQ(a.post(path + "/convert", {{"payment_method_id", cash_}}).status, 422);
}

// Each case is posted straight to the server and must get 422 with the expected first message
// under its field.
TEST_F(OrdersTest, BodiesTheEditorsWouldStopAreRefused) {
  Api a = owner();
  struct Case {
    std::string path;
    json body;
    std::string field, message;
  };
  // The tax case sends the 5 % tax on the 18 % item; every other case drops or spoils a single
  // field.
  std::vector<Case> cases = {
      {"sales/orders", with(order(), "customer_id", nullptr), "customer_id", "Customer is required"},
      {"sales/orders", with(order(), "items", json::array({line(1, 100, gst5_)})), "items.0.tax_id",
       "An order line takes its item's own tax."},
      {"sales/orders", with(order(), "round_off", 1.5), "round_off", "The round-off must be less than one rupee either way."},
      {"sales/quotations", with(quotation(), "customer_phone", nullptr), "customer_phone",
       "Phone number is required for walk-in"},
      {"sales/quotations", with(quotation(), "customer_phone", "5876501234"), "customer_phone",
       "Enter a valid 10-digit Indian mobile number"},
      {"sales/quotations", with(quotation(), "warehouse_id", nullptr), "warehouse_id", "Warehouse is required"},
      {"sales/quotations", with(quotation(), "quotation_date", nullptr), "quotation_date", "Date is required"},
      {"sales/quotations", with(quotation(), "items", json::array()), "items", "Add at least one item"},
  };
  for (const auto& c : cases) {
    // Labels any failure with the path and field of the case.
    SCOPED_TRACE(c.path + " " + c.field);
    auto r = a.post(c.path, c.body);
    EXPECT_EQ(r.status, 422) << r.raw;
    EXPECT_EQ(r.body["errors"][c.field][0], c.message) << r.raw;
  }
}

}  // namespace
