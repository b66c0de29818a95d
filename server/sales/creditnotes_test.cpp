// Credit notes over HTTP against the real server: the note's own rules and posting, and the
// counter's `CREDIT` payment drawing on a customer's notes, given back on edit and delete.
#include <gtest/gtest.h>

#include <set>

#include "test_server.h"

namespace {

using namespace tulvar::testing;

// Fixture over the demo server; its helpers read answers the way the notes screen and the counter
// do.
class CreditNotesTest : public DemoServerTest {
 protected:
  // Fails the check on any status but 201 and answers the data member, so setup calls double as
  // assertions.
  static json created(const Answer& r) {
    EXPECT_EQ(r.status, 201) << r.raw;
    return r.body["data"];
  }
  // Reads the party's balance from its show route; a negative figure means the business owes the
  // customer.
  static double balanceOf(const Api& a, const json& party) {
    return a.get("master/parties/" + party["id"].dump()).body["data"]["balance"].get<double>();
  }
  // Remaining amounts of a customer's notes, oldest first.
  static std::vector<double> remaining(const Api& a, const json& party) {
    json rows = a.get("sales/credit-notes?per_page=100&customer_ids=" + party["id"].dump()).body["data"]["data"];
    std::vector<double> out;
    // Inserting each row at the front turns the list's order around, so the vector reads oldest
    // first, like the Case tables below.
    for (const auto& r : rows) out.insert(out.begin(), r["remaining_amount"].get<double>());  // newest first
    return out;
  }
};

TEST_F(CreditNotesTest, IssueRulesNumberingAndPosting) {
  Api a = owner();
  json party = created(a.post("master/parties", {{"name", "Note Holder"}, {"is_customer", true}, {"state_code", "27"}}));
  struct Case {
    json body;
    std::string field, message;
  };
  // One body per rule: no customer id, an id that loads nothing, amounts of 0 and below, and a
  // date in day/month/year form. Each must fail on its own field with the exact message.
  std::vector<Case> refused = {
      {{{"amount", 10}}, "customer_id", "Customer is required"},
      {{{"customer_id", 999999}, {"amount", 10}}, "customer_id", "Customer is required"},
      {{{"customer_id", party["id"]}, {"amount", 0}}, "amount", "Amount must be greater than 0"},
      {{{"customer_id", party["id"]}, {"amount", -5}}, "amount", "Amount must be greater than 0"},
      {{{"customer_id", party["id"]}, {"amount", 5}, {"date", "15/04/2025"}}, "date", "The date must be in YYYY-MM-DD form."},
  };
  for (const auto& c : refused) {
    auto r = a.post("sales/credit-notes", c.body);
    EXPECT_EQ(r.status, 422) << c.body;
    EXPECT_EQ(r.body["errors"][c.field][0], c.message) << r.raw;
  }

  json note = created(a.post("sales/credit-notes",
                             {{"customer_id", party["id"]}, {"amount", 120.5}, {"date", "2025-06-10"}, {"remarks", "Rate diff"}},
                             {{"Idempotency-Key", "note-1"}}));
  EXPECT_EQ(note["invoice_id"], "CN/2025-26/0001");  // one sequence per financial year
  EXPECT_EQ(note["remaining_amount"], 120.5);
  EXPECT_DOUBLE_EQ(balanceOf(a, party), -120.5);  // the business owes the customer
  // A resend under the same key answers the same note and issues nothing more.
  json again = created(a.post("sales/credit-notes",
                              {{"customer_id", party["id"]}, {"amount", 120.5}, {"date", "2025-06-10"}, {"remarks", "Rate diff"}},
                              {{"Idempotency-Key", "note-1"}}));
  // The resend answers the same id, and the list still holds a single 120.5 note.
  EXPECT_EQ(again["id"], note["id"]);
  EXPECT_EQ(remaining(a, party), std::vector<double>{120.5});

  // The seeded notes sit on the first customer; a cashier may read them for the payment dialog.
  Api cashier(server_->port);
  cashier.signIn("cashier@demo.test");
  auto seeded = cashier.get("sales/credit-notes?per_page=100");
  EXPECT_EQ(seeded.status, 200) << seeded.raw;
  // The cashier's read passes while issuing is refused with 403, so the right to read does not
  // carry the right to create.
  EXPECT_EQ(cashier.post("sales/credit-notes", {{"customer_id", party["id"]}, {"amount", 1}}).status, 403);

  // Deleting an unused note takes it off the books.
  EXPECT_EQ(a.call("DELETE", "sales/credit-notes/" + note["id"].dump(), {{"remarks", "Wrong party"}}).status, 200);
  EXPECT_DOUBLE_EQ(balanceOf(a, party), 0);
  auto [status, out] = checkBooks(server_->dataDir());
  EXPECT_EQ(status, 0) << out;
}

TEST_F(CreditNotesTest, ListKeysFilterRowsAndTotals) {
  Api a = owner();
  json party = created(a.post("master/parties", {{"name", "Listed Holder"}, {"is_customer", true}, {"state_code", "27"}}));
  std::vector<json> notes;
  // Issues three notes on one date; notes[1] is deleted next, leaving notes 0 and 2 live.
  for (auto [amount, remarks] : {std::pair{40.25, "Rate diff"}, {15.0, "Damaged goods"}, {7.5, "RATE revision"}})
    notes.push_back(created(a.post(
        "sales/credit-notes", {{"customer_id", party["id"]}, {"amount", amount}, {"date", "2025-07-01"}, {"remarks", remarks}})));
  ASSERT_EQ(a.call("DELETE", "sales/credit-notes/" + notes[1]["id"].dump(), {{"remarks", "typo"}}).status, 200);
  std::string number = notes[2]["invoice_id"].get<std::string>();
  struct Case {
    std::string query;
    std::vector<size_t> rows;  // indexes into notes
  };
  // remarks_search matches whatever the case ("rate" finds "Rate diff" and "RATE revision"). The
  // deleted note shows only with show_deleted or only_deleted. search finds a note by its number,
  // escaped for the query string.
  std::vector<Case> cases = {
      {"", {0, 2}},
      {"remarks_search=rate", {0, 2}},
      {"remarks_search=damaged", {}},
      {"remarks_search=damaged&show_deleted=1", {1}},
      {"only_deleted=1", {1}},
      {"search=" + httplib::detail::encode_query_param(number), {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto page = a.get("sales/credit-notes?per_page=100&customer_ids=" + party["id"].dump() + "&" + c.query).body["data"];
    double sum = 0;
    std::set<int64_t> want, got;
    for (size_t i : c.rows) {
      sum += notes[i]["amount"].get<double>();
      want.insert(notes[i]["id"].get<int64_t>());
    }
    for (const auto& r : page["data"]) got.insert(r["id"].get<int64_t>());
    EXPECT_EQ(got, want);
    // The aggregate must total only the rows the filter keeps, within half a paisa; the first case
    // expects 40.25 + 7.5 = 47.75.
    EXPECT_NEAR(page["aggregate"]["bill_amount"].get<double>(), sum, 0.005);
  }
}

TEST_F(CreditNotesTest, CounterSpendsNotesOnceAndGivesThemBack) {
  Api a = owner();
  json taxes = a.get("master/taxes?per_page=50").body["data"]["data"];
  json nil;
  // The zero-rate tax keeps each sale's bill at exactly 2 × 100 = 200, so the credit and cash
  // parts of each Case add up to 200.
  for (const auto& t : taxes)
    if (t["rate"] == 0) nil = t["id"];
  json party = created(a.post("master/parties", {{"name", "Counter Regular"}, {"is_customer", true}, {"state_code", "27"}}));
  json item = created(a.post("master/items", {{"name", "Loose Rice"},
                                              {"inventory_type", "inventory"},
                                              {"tax_id", nil},
                                              {"purchase_price", 40},
                                              {"is_available_on_pos", true},
                                              {"warehouse_items", json::array({{{"warehouse_id", 1}, {"opening_qty", 100}}})}}));
  // Two notes of 60 and 50 on the same date, 110 in all, with the 60 note older by id.
  for (double amount : {60.0, 50.0})
    created(a.post("sales/credit-notes", {{"customer_id", party["id"]}, {"amount", amount}, {"date", "2025-06-01"}}));
  // Builds a counter sale with cash and credit parts; a null customer makes a walk-in sale.
  auto sale = [&](const json& customer, double credit, double cash) {
    json pays = json::array();
    if (cash > 0) pays.push_back({{"method", "CASH"}, {"amount", cash}});
    if (credit > 0) pays.push_back({{"method", "CREDIT"}, {"amount", credit}});
    return json{{"warehouse_id", 1},
                {"invoice_date", "2025-06-12"},
                {"customer_id", customer},
                {"items", json::array({{{"item_id", item["id"]}, {"quantity", 2}, {"unit_price", 100}}})},
                {"payment_methods", pays}};
  };
  struct Case {
    std::string name;
    json body;
    int status;
    std::string message;            // the refusal's text
    std::vector<double> remaining;  // the notes after it, oldest first
  };
  // Cases run in order, and each sees the notes the one before it left. The refusals change
  // nothing, 80 empties the 60 note and takes 20 from the 50 note, 30 takes the rest, and a
  // further 30 finds none.
  std::vector<Case> cases = {
      {"a walk-in has no notes",
       sale(nullptr, 40, 160),
       422,
       "A credit note can only be used by a registered customer.",
       {60, 50}},
      {"more than is left",
       sale(party["id"], 111, 89),
       422,
       "Only Rs. 110.00 is left on this customer's credit notes; Rs. 111.00 cannot be taken.",
       {60, 50}},
      {"oldest note first, then the next", sale(party["id"], 80, 120), 201, "", {0, 30}},
      {"the rest", sale(party["id"], 30, 170), 201, "", {0, 0}},
      {"a note spent twice", sale(party["id"], 30, 170), 422, "This customer has no credit note left to use.", {0, 0}},
  };
  std::vector<int64_t> booked;
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // A distinct key per case keeps each post a fresh request rather than a replay of an earlier
    // one.
    auto r = a.post("sales/pos-invoices", c.body, {{"Idempotency-Key", "spend-" + std::to_string(i)}});
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.raw;
    if (c.status == 422) {
      EXPECT_EQ(r.body["message"], c.message) << c.name;
    }
    if (r.status == 201) booked.push_back(r.body["data"]["id"].get<int64_t>());
    EXPECT_EQ(remaining(a, party), c.remaining) << c.name;
  }
  // The notes gave the customer 110 and the sales took it back as part payment.
  EXPECT_DOUBLE_EQ(balanceOf(a, party), 0);
  ASSERT_EQ(booked.size(), 2u);
  // An edit draws again from what the old sale gave back; a delete gives all of it back.
  auto edited = a.call("PUT", "sales/pos-invoices/" + std::to_string(booked[0]), sale(party["id"], 50, 150));
  EXPECT_EQ(edited.status, 200) << edited.raw;
  EXPECT_EQ(remaining(a, party), (std::vector<double>{10, 20}));
  // The list's first row is the newest note, which still has 30 used by booked[1], so deleting it
  // is refused.
  EXPECT_EQ(
      a.call("DELETE", "sales/credit-notes/" +
                           a.get("sales/credit-notes?customer_ids=" + party["id"].dump()).body["data"]["data"][0]["id"].dump())
          .status,
      422);  // a used note stays
  EXPECT_EQ(a.call("DELETE", "sales/pos-invoices/" + std::to_string(booked[1]), {{"remarks", "Returned"}}).status, 200);
  // Deleting booked[1] returns its 30 to the newer note, so 10 + 50 = 60 is still owed to the
  // customer, which is the -60 balance.
  EXPECT_EQ(remaining(a, party), (std::vector<double>{10, 50}));
  EXPECT_DOUBLE_EQ(balanceOf(a, party), -60);
  auto [status, out] = checkBooks(server_->dataDir());
  EXPECT_EQ(status, 0) << out;
}

}  // namespace
