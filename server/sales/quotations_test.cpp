// Quotations and sales returns over HTTP against the real server: the expiry rule of the status
// filter, conversion into a posted invoice (once, never for a walk-in on credit), and a deleted
// document's money and goods going back.
#include <gtest/gtest.h>

#include <set>

#include "test_server.h"

namespace {

using namespace tulvar::testing;

// The suite shares one server process, so every test runs against the same seeded demo data. A
// conversion or delete made in one test stays visible to the tests after it.
class QuotationsTest : public ::testing::Test {
 protected:
  // The server starts once for the whole suite with the demo password; TearDownTestSuite frees it.
  static void SetUpTestSuite() { server_ = new ServerProcess({"--demo-password", kPassword}); }
  static void TearDownTestSuite() { delete server_; }
  // Each call signs in afresh and answers a new Api on the shared port.
  static Api owner() {
    Api a(server_->port);
    a.signIn("owner@demo.test");
    return a;
  }
  // Unwraps the paginated envelope, where rows sit under data.data. A non-200 answer is recorded
  // as a failure, but whatever body came back is still returned.
  static json rows(const Api& a, const std::string& path) {
    auto r = a.get(path);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body["data"]["data"];
  }
  // Single-record reads skip the status check and answer the data member directly.
  static json one(const Api& a, const std::string& path) { return a.get(path).body["data"]; }
  // Answers the first of up to 100 payment methods whose type matches, or null when none does.
  static json accountOfType(const Api& a, const std::string& type) {
    for (const auto& m : rows(a, "master/payment-methods?per_page=100"))
      if (m["type"] == type) return m;
    return nullptr;
  }
  static inline ServerProcess* server_ = nullptr;
};

TEST_F(QuotationsTest, ExpiredFilterFollowsTheValidUntilDay) {
  Api a = owner();
  json all = rows(a, "sales/quotations?per_page=100");
  // status=expired is more than a stored-status match: it also picks drafts past their valid-until
  // day, as quotations::expired defines.
  json expired = rows(a, "sales/quotations?per_page=100&status=expired");
  // Seeded: one stored as expired and one draft whose valid-until day has passed.
  ASSERT_EQ(expired.size(), 2u) << expired;
  // Together with the size of 2, the set proves exactly one row of each kind came back, in any
  // order.
  std::set<std::string> statuses;
  for (const auto& q : expired) statuses.insert(q["status"].get<std::string>());
  EXPECT_EQ(statuses, (std::set<std::string>{"expired", "draft"}));
  // Other values stay plain stored statuses; a converted quotation is never expired.
  EXPECT_EQ(rows(a, "sales/quotations?per_page=100&status=draft").size(), 3u);
  // Each converted quotation must carry its invoice link and must be absent from the expired rows,
  // whatever its valid-until day.
  for (const auto& q : rows(a, "sales/quotations?per_page=100&status=converted")) {
    EXPECT_FALSE(q["invoice_id"].is_null());
    for (const auto& e : expired) EXPECT_NE(e["id"], q["id"]);
  }
  // Strictly greater proves the expired filter actually narrowed the list.
  EXPECT_GT(all.size(), expired.size());
}

TEST_F(QuotationsTest, ConversionPostsOneInvoiceAndLocksTheQuotation) {
  Api a = owner();
  json quote;
  // Keeps the last sent quotation that has a customer, so the conversion can go on credit to a
  // named party.
  for (const auto& q : rows(a, "sales/quotations?per_page=100&status=sent"))
    if (!q["customer_id"].is_null()) quote = q;
  ASSERT_FALSE(quote.is_null());
  json full = one(a, "sales/quotations/" + quote["id"].dump());
  json item = full["items"][0];
  std::string party = "master/parties/" + quote["customer_id"].dump();
  // Balance and stock are read before converting so their changes can be checked afterwards.
  double balance = one(a, party)["balance"].get<double>();
  double stock = one(a, "master/items/" + item["item_id"].dump())["total_stock"].get<double>();
  json credit = accountOfType(a, "credit");

  std::string path = "sales/quotations/" + quote["id"].dump() + "/convert";
  // The vehicle number is padded with spaces so the test can check that it is trimmed on the
  // invoice.
  json body = {{"payment_method_id", credit["id"]}, {"vehicle_number", " MH04AB1234 "}, {"distance_km", 120}};
  // The idempotency key makes the resend below answer the same invoice instead of attempting a
  // second conversion.
  auto r = a.post(path, body, {{"Idempotency-Key", "convert-1"}});
  ASSERT_EQ(r.status, 201) << r.raw;
  json invoice = one(a, "sales/invoices/" + r.body["data"]["id"].dump());
  EXPECT_EQ(invoice["source_quotation_id"], quote["id"]);
  EXPECT_EQ(invoice["vehicle_number"], "MH04AB1234");  // transport details travel with the conversion
  EXPECT_EQ(invoice["distance_km"], 120);
  EXPECT_EQ(invoice["bill_amount"], quote["bill_amount"]);
  // On credit the customer's balance rises by the whole bill; the 0.005 tolerance covers paise
  // rounding.
  EXPECT_NEAR(one(a, party)["balance"].get<double>(), balance + quote["bill_amount"].get<double>(), 0.005);
  // Stock moves in base units, quantity times conversion rate: 2 at rate 12 takes 24 off
  // total_stock. A missing rate counts as 1.
  double moved = item["quantity"].get<double>() * item.value("conversion_rate", 1.0);
  EXPECT_NEAR(one(a, "master/items/" + item["item_id"].dump())["total_stock"].get<double>(), stock - moved, 0.0005);

  // A resend under the key answers the same invoice; a new attempt, or a delete, is refused.
  auto again = a.post(path, body, {{"Idempotency-Key", "convert-1"}});
  EXPECT_EQ(again.body["data"]["id"], r.body["data"]["id"]) << again.raw;
  // A fresh key is a new attempt, refused because the quotation is already converted.
  EXPECT_EQ(a.post(path, body, {{"Idempotency-Key", "convert-2"}}).status, 422);
  json converted = one(a, "sales/quotations/" + quote["id"].dump());
  EXPECT_EQ(converted["status"], "converted");
  // The quotation's invoice_id holds the invoice's number, the invoice's own invoice_id field, not
  // its record id.
  EXPECT_EQ(converted["invoice_id"], invoice["invoice_id"]);
  auto del = a.call("DELETE", "sales/quotations/" + quote["id"].dump());
  EXPECT_EQ(del.status, 422) << del.raw;

  // The books check over the server's data directory must exit with code 0 after the posting.
  auto [code, out] = checkBooks(server_->dataDir());
  EXPECT_EQ(code, 0) << out;
}

TEST_F(QuotationsTest, WalkInsPayAtOnceAndExpiredQuotationsAreRefused) {
  Api a = owner();
  json walkIn, expired;
  for (const auto& q : rows(a, "sales/quotations?per_page=100"))
    if (q["customer_id"].is_null() && q["status"] == "sent") walkIn = q;
  expired = rows(a, "sales/quotations?per_page=100&status=expired")[0];
  ASSERT_FALSE(walkIn.is_null());
  std::string path = "sales/quotations/" + walkIn["id"].dump() + "/convert";

  struct Case {
    json body;
    std::string message;
  };
  // Both refusals are tried before the cash conversion, so the quotation is still unconverted when
  // each one is checked against its exact message.
  std::vector<Case> refused = {
      {{{"payment_method_id", accountOfType(a, "credit")["id"]}}, "Credit not available for walk-in customers"},
      {json::object(), "A walk-in sale must be paid; choose a payment method."}};
  for (const auto& c : refused) {
    auto r = a.post(path, c.body);
    EXPECT_EQ(r.status, 422) << r.raw;
    EXPECT_EQ(r.body["message"], c.message) << r.raw;
  }
  // An explicit invoice_date replaces the default of today.
  auto r = a.post(path, {{"payment_method_id", accountOfType(a, "cash")["id"]}, {"invoice_date", "2026-04-02"}});
  ASSERT_EQ(r.status, 201) << r.raw;
  // A walk-in conversion answers a POS invoice, which is read back from sales/pos-invoices.
  EXPECT_EQ(r.body["data"]["type"], "POS");
  json sale = one(a, "sales/pos-invoices/" + r.body["data"]["id"].dump());
  EXPECT_EQ(sale["customer_name"], walkIn["customer_name"]);
  EXPECT_EQ(sale["invoice_date"], "2026-04-02");
  // Paid at once: the first payment transaction carries the whole bill.
  EXPECT_EQ(sale["payment_transactions"][0]["amount"], walkIn["bill_amount"]);

  // An expired quotation is refused even with a valid cash method.
  auto late =
      a.post("sales/quotations/" + expired["id"].dump() + "/convert", {{"payment_method_id", accountOfType(a, "cash")["id"]}});
  EXPECT_EQ(late.status, 422) << late.raw;
}

TEST_F(QuotationsTest, DeletingAReturnTakesItsMoneyAndGoodsBack) {
  Api a = owner();
  json ret;
  for (const auto& r : rows(a, "sales/returns?per_page=100"))
    if (r["receipt_amount"] == 0) ret = r;
  ASSERT_FALSE(ret.is_null());
  json full = one(a, "sales/returns/" + ret["id"].dump());
  json item = full["items"][0];
  std::string party = "master/parties/" + ret["customer_id"].dump();
  std::string itemPath = "master/items/" + item["item_id"].dump();
  double balance = one(a, party)["balance"].get<double>();
  double stock = one(a, itemPath)["total_stock"].get<double>();

  // The remarks sent with the delete are kept on the record as delete_remarks.
  auto del = a.call("DELETE", "sales/returns/" + ret["id"].dump(), {{"remarks", "Goods not received"}});
  ASSERT_EQ(del.status, 200) << del.raw;
  // The customer owes again what the return had set off; the goods leave stock again.
  EXPECT_NEAR(one(a, party)["balance"].get<double>(), balance + ret["bill_amount"].get<double>(), 0.005);
  double qty = item["quantity"].get<double>() * item.value("conversion_rate", 1.0);
  EXPECT_NEAR(one(a, itemPath)["total_stock"].get<double>(), stock - qty, 0.0005);
  EXPECT_EQ(one(a, "sales/returns/" + ret["id"].dump())["delete_remarks"], "Goods not received");
  // Deleting the same return a second time is refused.
  EXPECT_EQ(a.call("DELETE", "sales/returns/" + ret["id"].dump()).status, 422);
  // only_deleted=1 lists deleted returns; exactly one is expected because this suite deletes no
  // other return.
  json deleted = rows(a, "sales/returns?per_page=100&only_deleted=1");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0]["id"], ret["id"]);

  auto [code, out] = checkBooks(server_->dataDir());
  EXPECT_EQ(code, 0) << out;
}

}  // namespace
