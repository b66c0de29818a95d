// Sales returns over HTTP against the real server: what a return against an invoice may take,
// the bodies refused, and stock and the customer's balance through post, approval, rejection and
// delete, with the books balanced at the end.
#include <gtest/gtest.h>

#include <map>

#include "test_server.h"

namespace {

using namespace tulvar::testing;

// Every test shares one item, one customer and one credit invoice, created once for the whole
// suite, so stock and balance carry over from one test to the next.
class ReturnsTest : public DemoServerTest {
 protected:
  static void SetUpTestSuite() {
    DemoServerTest::SetUpTestSuite();
    Api a = owner();
    const json methods = a.get("master/payment-methods?per_page=100").body["data"]["data"];
    for (const auto& m : methods) {
      std::string type = m["type"];
      // Only the first payment method of each type is kept, so accounts_["credit"] and
      // accounts_["cash"] are each one fixed id.
      if (!accounts_.count(type)) accounts_[type] = m["id"];
    }
    json gst18;
    const json taxes = a.get("master/taxes?per_page=100").body["data"]["data"];
    for (const auto& t : taxes)
      if (t["rate"] == 18) gst18 = t["id"];
    const json units = a.get("master/units?per_page=100").body["data"]["data"];
    for (const auto& u : units)
      if (u["symbol"] == "PCS") pcs_ = u["id"];
    // The kettle starts with 20 in warehouse 1; the invoice below takes 3 of them, which is why
    // later checks expect 17.
    auto item = a.post("master/items", {{"name", "Return Test Kettle"},
                                        {"tax_id", gst18},
                                        {"is_tax_inclusive", false},
                                        {"units", json::array({{{"unit_id", pcs_}, {"conversion_rate", 1}, {"is_base", true}}})},
                                        {"warehouse_items", json::array({{{"warehouse_id", 1}, {"opening_qty", 20}}})}});
    ASSERT_EQ(item.status, 201) << item.raw;
    item_ = item.body["data"]["id"];
    auto p = a.post("master/parties", {{"name", "Returning Customer"}, {"is_customer", true}, {"state_code", "27"}});
    ASSERT_EQ(p.status, 201) << p.raw;
    customer_ = p.body["data"]["id"];
    // 3 kettles at 100 with 30 off the bill: 10 off each kettle, GST 18 % on the rest.
    auto inv = a.post("sales/invoices",
                      {{"customer_id", customer_},
                       {"warehouse_id", 1},
                       {"invoice_date", "2025-06-02"},
                       {"payment_method_id", accounts_["credit"]},
                       {"discount_type", "flat"},
                       {"discount_value", 30},
                       {"round_off", 0.4},
                       {"items", json::array({{{"item_id", item_}, {"unit_id", pcs_}, {"quantity", 3}, {"unit_price", 100}}})}});
    ASSERT_EQ(inv.status, 201) << inv.raw;
    // The whole invoice body is kept: its id drives the returns, and its bill_amount is compared
    // with the returnable amount later.
    invoice_ = inv.body["data"];
  }
  static double stock(const Api& a) {
    const json rows = a.get("master/items/" + item_.dump()).body["data"]["warehouse_items"];
    for (const auto& w : rows)
      if (w["warehouse_id"] == 1) return w["current_stock"].get<double>();
    // -1 marks that warehouse 1 has no row for the kettle, so no real stock figure can match it.
    return -1;
  }
  static double balance(const Api& a) {
    return a.get("master/parties/" + customer_.dump()).body["data"]["balance"].get<double>();
  }
  // One kettle line at the invoice's own price, so the server's limits and amounts are checked
  // against the same unit price.
  static json line(double qty) {
    return {{"item_id", item_}, {"unit_id", pcs_}, {"quantity", qty}, {"unit_price", 100}, {"conversion_rate", 1}};
  }
  // The credit account by default. With it, the returned money comes off what the customer owes
  // instead of being paid out.
  static json against(double qty, const std::string& account = "credit") {
    return {{"invoice_id", invoice_["id"]},
            {"return_date", "2025-06-05"},
            {"payment_method_id", accounts_[account]},
            {"items", json::array({line(qty)})}};
  }
  // Null when the invoice is not listed for the customer; the later test relies on this once
  // nothing is left to return.
  static json returnable(const Api& a) {
    const json rows = a.get("sales/returns/customers/" + customer_.dump() + "/returnable-invoices").body["data"]["invoices"];
    for (const auto& inv : rows)
      if (inv["id"] == invoice_["id"]) return inv;
    return nullptr;
  }
  static inline std::map<std::string, json> accounts_;
  static inline json item_, pcs_, customer_, invoice_;
};

// Returns a copy of the body with one key changed. A null value removes the key, which is how the
// cases below leave a required field out.
json with(json b, const std::string& key, const json& v) {
  if (v.is_null())
    b.erase(key);
  else
    b[key] = v;
  return b;
}

// Each body must fail with 422 and name the exact field and message. A refused body must not touch
// stock.
TEST_F(ReturnsTest, BodiesTheEditorWouldStopAreRefused) {
  Api a = owner();
  json free = {{"customer_id", customer_},
               {"warehouse_id", 1},
               {"return_date", "2025-06-05"},
               {"payment_method_id", accounts_["cash"]},
               {"items", json::array({line(1)})}};
  struct Case {
    json body;
    std::string field, message;
  };
  // Line indexes in the field names follow the items as sent. Two lines of 2 each add up to 4
  // against the 3 sold, so the second line (items.1) is the one refused.
  std::vector<Case> refused = {
      {with(against(0), "items", json::array({line(0), line(0)})), "items", "Enter return quantity for at least one item"},
      {with(against(1), "items", json::array()), "items", "At least one item is required"},
      {against(4), "items.0.quantity", "At most 3 can be returned of this item."},
      {with(against(1), "items", json::array({line(2), line(2)})), "items.1.quantity", "At most 3 can be returned of this item."},
      {with(against(1), "items", json::array({with(line(1), "item_id", 1)})), "items.0.item_id",
       "This item is not on the selected invoice."},
      {with(free, "customer_id", nullptr), "customer_id", "Either select an invoice or provide customer and warehouse"},
      {with(free, "warehouse_id", nullptr), "warehouse_id", "Either select an invoice or provide customer and warehouse"},
      {with(against(1), "return_date", nullptr), "return_date", "Return date is required"},
      {with(against(1), "due_date", "2025-06-01"), "due_date", "Due date must be after or equal to return date"},
      {with(against(1), "payment_method_id", nullptr), "payment_method_id", "Payment method is required"},
      {with(against(1), "items", json::array({line(-1)})), "items.0.quantity", "Quantity must be 0 or more"},
      // A zero line before a bad free line: the error names the line as sent.
      {with(free, "items", json::array({line(0), with(line(1), "item_id", 999999)})), "items.1.item_id", "Item is required"},
  };
  for (const auto& c : refused) {
    auto r = a.post("sales/returns", c.body);
    EXPECT_EQ(r.status, 422) << c.body;
    EXPECT_EQ(r.body["errors"][c.field][0], c.message) << c.body << " " << r.raw;
  }
  // Still 17, the opening 20 less the 3 invoiced: no refused body moved any stock.
  EXPECT_EQ(stock(a), 17);
}

// One long scenario, in order. Each step's stock and balance depend on the steps before it.
TEST_F(ReturnsTest, StockAndBalanceThroughPostApprovalRejectionAndDelete) {
  Api a = owner();
  // A second, non-owner session. Its returns wait for approval, and it may not approve them
  // itself.
  Api clerk(server_->port);
  clerk.signIn("clerk@demo.test");
  EXPECT_EQ(stock(a), 17);
  double owed = balance(a);
  // Before any return, the whole bill can still be returned.
  EXPECT_EQ(returnable(a)["returnable_amount"], invoice_["bill_amount"]);
  json items = a.get("sales/returns/invoices/" + invoice_["id"].dump() + "/items").body["data"]["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["max_quantity"], 3);
  // The 30 flat discount on the bill is carried onto the kettle line.
  EXPECT_EQ(items[0]["discount_amount"], 30);

  // 2 of 3 on credit: 200 − 20, GST 32.40 on 180, 212.40 rounded to 212 off what is owed.
  auto r = a.post("sales/returns", against(2), {{"Idempotency-Key", "ret-1"}});
  ASSERT_EQ(r.status, 201) << r.raw;
  json first = r.body["data"];
  EXPECT_EQ(first["approval_status"], "approved");
  EXPECT_EQ(first["bill_amount"], 212);
  EXPECT_DOUBLE_EQ(first["round_off"].get<double>(), -0.4);
  EXPECT_DOUBLE_EQ(first["cgst_amount"].get<double>() + first["sgst_amount"].get<double>(), 32.4);
  // Sending the same Idempotency-Key again gives back the first return, not a second one. The
  // stock of 19 just below confirms that only one was posted.
  EXPECT_EQ(a.post("sales/returns", against(2), {{"Idempotency-Key", "ret-1"}}).body["data"]["id"], first["id"]);
  EXPECT_EQ(stock(a), 19);
  EXPECT_DOUBLE_EQ(balance(a), owed - 212);
  EXPECT_EQ(a.get("sales/returns/invoices/" + invoice_["id"].dump() + "/items").body["data"]["items"][0]["max_quantity"], 1);
  // Without a key the same body is a new request, and only 1 of the 3 is left to return.
  EXPECT_EQ(a.post("sales/returns", against(2)).body["errors"]["items.0.quantity"][0], "At most 1 can be returned of this item.");

  // The clerk's refund of the last kettle waits: nothing moves, but the kettle is spoken for.
  r = clerk.post("sales/returns", against(1, "cash"));
  ASSERT_EQ(r.status, 201) << r.raw;
  json pending = r.body["data"];
  EXPECT_EQ(pending["approval_status"], "pending");
  EXPECT_EQ(stock(a), 19);
  // The pending return already holds the last kettle, so the invoice drops off the returnable list
  // even though stock has not moved.
  EXPECT_TRUE(returnable(a).is_null());
  EXPECT_EQ(a.get("sales/returns?approval_status=pending").body["data"]["total"], 1);
  // 403 because the clerk lacks the approve permission.
  EXPECT_EQ(clerk.post("sales/returns/" + pending["id"].dump() + "/approve", json::object()).status, 403);
  // Approved: the kettle comes back and the money is paid out, so the balance stays.
  auto ok = a.post("sales/returns/" + pending["id"].dump() + "/approve", json::object());
  ASSERT_EQ(ok.status, 200) << ok.raw;
  EXPECT_EQ(stock(a), 20);
  EXPECT_DOUBLE_EQ(balance(a), owed - 212);
  // A return that is already approved cannot be approved again.
  EXPECT_EQ(a.post("sales/returns/" + pending["id"].dump() + "/approve", json::object()).status, 422);

  // A free return rejected never reaches the books.
  r = clerk.post("sales/returns", {{"customer_id", customer_},
                                   {"warehouse_id", 1},
                                   {"return_date", "2025-06-06"},
                                   {"payment_method_id", accounts_["credit"]},
                                   {"items", json::array({line(5)})}});
  ASSERT_EQ(r.status, 201) << r.raw;
  json rejected = r.body["data"];
  // Rejecting without a reason is refused; the second call gives one.
  EXPECT_EQ(a.post("sales/returns/" + rejected["id"].dump() + "/reject", json::object()).status, 422);
  ASSERT_EQ(a.post("sales/returns/" + rejected["id"].dump() + "/reject", {{"reason", "Not bought here"}}).status, 200);
  EXPECT_EQ(stock(a), 20);
  EXPECT_DOUBLE_EQ(balance(a), owed - 212);

  // Deleting the first return: the customer owes it again, the kettles leave again.
  ASSERT_EQ(a.call("DELETE", "sales/returns/" + first["id"].dump(), {{"remarks", "Entered twice"}}).status, 200);
  EXPECT_EQ(stock(a), 18);
  EXPECT_DOUBLE_EQ(balance(a), owed);
  // The first return no longer counts, so what is left to return is the bill less the approved
  // cash return.
  EXPECT_EQ(returnable(a)["returnable_amount"], invoice_["bill_amount"].get<double>() - pending["bill_amount"].get<double>());

  // The server's book check over the data directory must exit 0, so every posting and reversal
  // above left the books balanced.
  auto [code, out] = checkBooks(server_->dataDir());
  EXPECT_EQ(code, 0) << out;
}

}  // namespace
