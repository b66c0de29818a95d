// Deliveries over HTTP against the real server: the status machine (every forward move and revert
// allowed, everything else refused, stamps and the failure reason), raising a delivery from a
// store-pickup invoice under a key, and the list keys with the seeded deliveries.
#include <gtest/gtest.h>

#include <set>

#include "deliveries/deliveries.h"
#include "test_server.h"

namespace {

using namespace tulvar::testing;
using tulvar::deliveries::Move;
using tulvar::deliveries::moveKind;

// Every test shares one server process, so a delivery raised by one test is still there for the
// next; assertions on list sizes therefore use lower bounds.
class DeliveriesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new ServerProcess({"--demo-password", kPassword}); }
  static void TearDownTestSuite() { delete server_; }
  // Each call signs in afresh as the seeded owner and returns an Api bound to the shared server's
  // port.
  static Api owner() {
    Api a(server_->port);
    a.signIn("owner@demo.test");
    return a;
  }
  // List answers wrap the page in data.data; a non-200 answer is reported, but the lookup still
  // runs so the failure message shows the raw body.
  static json rows(const Api& a, const std::string& path) {
    auto r = a.get(path);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body["data"]["data"];
  }
  static inline ServerProcess* server_ = nullptr;
};

// Runs against moveKind directly with no server: 9 statuses give 81 ordered pairs, and every pair
// found in neither table, including a status to itself, must be None.
TEST(DeliveryMoves, OnlyTheForwardMovesAndOneStepRevertsExist) {
  const std::vector<std::string> all = {"pending",          "assigned",  "packing", "packed",  "dispatched",
                                        "out_for_delivery", "delivered", "failed",  "returned"};
  // Failed leads on either to returned or back to assigned for a new attempt.
  const std::set<std::pair<std::string, std::string>> forward = {
      {"pending", "assigned"},        {"assigned", "packing"},  {"assigned", "dispatched"},
      {"packing", "packed"},          {"packed", "dispatched"}, {"dispatched", "out_for_delivery"},
      {"dispatched", "delivered"},    {"dispatched", "failed"}, {"out_for_delivery", "delivered"},
      {"out_for_delivery", "failed"}, {"failed", "returned"},   {"failed", "assigned"}};
  // Each revert is the reverse of one forward pair, but not every forward move can be reverted:
  // failed to assigned and dispatched to delivered have none.
  const std::set<std::pair<std::string, std::string>> revert = {
      {"packing", "assigned"},           {"packed", "packing"}, {"dispatched", "packed"}, {"out_for_delivery", "dispatched"},
      {"delivered", "out_for_delivery"}, {"returned", "failed"}};
  for (const auto& from : all) {
    for (const auto& to : all) {
      // For example, failed to assigned is Forward, packed to packing is Revert, and assigned to
      // failed is None.
      Move want = forward.count({from, to}) ? Move::Forward : revert.count({from, to}) ? Move::Revert : Move::None;
      EXPECT_EQ(moveKind(from, to), want) << from << " -> " << to;
    }
  }
}

TEST_F(DeliveriesTest, ADeliveryWalksItsMachineAndRefusesEverythingElse) {
  Api a = owner();
  // A store-pickup invoice is picked so the test can check that raising a delivery turns its
  // dispatch type to delivery.
  json invoice = rows(a, "sales/invoices?per_page=1&dispatch_type=store_pickup")[0];
  json body = {{"source_type", "sales_invoice"},
               {"source_id", invoice["id"]},
               {"party_id", invoice["customer_id"]},
               {"dispatch_mode", "own_fleet"},
               {"route_id", nullptr},
               {"assigned_to_user_id", nullptr},
               {"address", "12 Lane"},
               {"notes", nullptr}};
  // The resend below uses the same key and must answer the same id instead of raising a second
  // delivery.
  auto made = a.post("deliveries", body, {{"Idempotency-Key", "delivery-1"}});
  ASSERT_EQ(made.status, 201) << made.raw;
  json d = made.body["data"];
  EXPECT_EQ(d["status"], "pending");
  EXPECT_EQ(d["invoice_number"], invoice["invoice_id"]);
  // The resend answers the same delivery; the store-pickup invoice now goes by delivery.
  EXPECT_EQ(a.post("deliveries", body, {{"Idempotency-Key", "delivery-1"}}).body["data"]["id"], d["id"]);
  json inv = a.get("sales/invoices/" + invoice["id"].dump()).body["data"];
  EXPECT_EQ(inv["dispatch_type"], "delivery");
  EXPECT_EQ(inv["delivery_status"], "awaiting_dispatch");

  std::string at = "deliveries/" + d["id"].dump();
  json driver;
  // The agent is looked up by display name among the options' users; the test stops if the demo
  // holds no such user.
  json users = a.get("deliveries/options").body["data"]["users"];
  for (const auto& u : users)
    if (u["name"] == "Van Driver") driver = u;
  ASSERT_FALSE(driver.is_null());

  // One attempted move and the answer it must get; the to value "assign" stands for the assign
  // call, not a status.
  struct Step {
    std::string to;
    json reason;
    int status;
    std::string code;  // of a refusal, or the field refused
  };
  // Order matters, because each step starts from the status the last successful step left. For
  // example, failed is refused with no reason and with "stolen", then accepted with "not_home".
  const std::vector<Step> steps = {
      {"assigned", nullptr, 422, "no_agent"},  // nobody assigned yet
      {"assign", nullptr, 200, ""},            // the agent field moves it to assigned
      {"assigned", nullptr, 422, "same_status"},
      {"delivered", nullptr, 422, "invalid_transition"},
      {"packing", nullptr, 200, ""},
      {"assigned", nullptr, 200, ""},  // revert
      {"dispatched", nullptr, 200, ""},
      {"failed", nullptr, 422, "failed_reason"},
      {"failed", "stolen", 422, "failed_reason"},
      {"failed", "not_home", 200, ""},
      {"returned", nullptr, 200, ""},
      {"failed", nullptr, 200, ""},  // revert keeps the reason
      {"packed", nullptr, 422, "invalid_transition"},
      {"assigned", nullptr, 200, ""},  // a new attempt
      {"dispatched", nullptr, 200, ""},
      {"out_for_delivery", nullptr, 200, ""},
      {"delivered", nullptr, 200, ""},
      {"returned", nullptr, 422, "invalid_transition"},
      {"out_for_delivery", nullptr, 200, ""},  // revert
      {"lost", nullptr, 422, "status"},
  };
  // A refusal may name its reason as the top-level code or as a field key under errors, and must
  // carry a message; d keeps the last successful answer.
  for (const auto& s : steps) {
    auto r = s.to == "assign" ? a.post(at + "/assign", {{"user_id", driver["id"]}})
                              : a.post(at + "/status", {{"status", s.to}, {"failed_reason", s.reason}});
    ASSERT_EQ(r.status, s.status) << s.to << ": " << r.raw;
    if (s.status != 200) {
      bool named = r.body.value("code", "") == s.code || (r.body.contains("errors") && r.body["errors"].contains(s.code));
      EXPECT_TRUE(named) << s.to << ": " << r.raw;
      EXPECT_FALSE(r.body.value("message", "").empty());
      continue;
    }
    d = r.body["data"];
    std::string status = d["status"];
    EXPECT_EQ(status, s.to == "assign" ? "assigned" : s.to);
    // Every status reached carries its own <status>_at stamp.
    EXPECT_TRUE(d[status + "_at"].is_string()) << status;
  }
  // A revert clears the stamp of the status it leaves: delivered_at after the last step,
  // returned_at after returned went back to failed. Failed was reached again, so failed_at stays.
  EXPECT_TRUE(d["delivered_at"].is_null());  // reverted: no longer reached
  EXPECT_TRUE(d["returned_at"].is_null());
  EXPECT_TRUE(d["failed_at"].is_string());
  EXPECT_EQ(d["assigned_to"]["name"], "Van Driver");
  EXPECT_EQ(a.get("sales/invoices/" + invoice["id"].dump()).body["data"]["delivery_status"], "out_for_delivery");
}

// Relies on the seeded demo deliveries; the delivery added by the walk test only raises the
// counts.
TEST_F(DeliveriesTest, ListKeysCountsAndBulkAssignment) {
  Api a = owner();
  json all = rows(a, "deliveries");
  ASSERT_GE(all.size(), 11u);
  EXPECT_EQ(a.get("deliveries").body["data"]["per_page"], 50);
  std::set<std::string> statuses;
  json unassigned = json::array();
  for (const auto& d : all) {
    statuses.insert(d["status"].get<std::string>());
    if (d["assigned_to"].is_null()) unassigned.push_back(d["id"]);
  }
  // Nine distinct statuses, the same count as the moves table.
  EXPECT_EQ(statuses.size(), 9u);  // the demo holds every status
  ASSERT_GE(unassigned.size(), 2u);

  json counts = a.get("deliveries/counts").body["data"];
  EXPECT_EQ(counts["total"], all.size());
  EXPECT_EQ(counts["failed"].get<int>(), static_cast<int>(rows(a, "deliveries?status=failed").size()));

  // If all[3] has no agent, all[4] is taken to have one.
  json some = all[3];
  int64_t agent =
      some["assigned_to"].is_null() ? all[4]["assigned_to"]["id"].get<int64_t>() : some["assigned_to"]["id"].get<int64_t>();
  // The comma list mixes "unassigned" with one agent id, so the answer is their union and must be
  // larger than the unassigned rows alone.
  json mixed = rows(a, "deliveries?assigned_to_user_id=unassigned," + std::to_string(agent));
  for (const auto& d : mixed) EXPECT_TRUE(d["assigned_to"].is_null() || d["assigned_to"]["id"] == agent) << d;
  EXPECT_GT(mixed.size(), unassigned.size());
  EXPECT_EQ(rows(a, "deliveries?assigned_to_user_id=unassigned").size(), unassigned.size());

  std::string number = all[0]["invoice_number"];
  // The last four characters of an invoice number are enough to find its delivery.
  json found = rows(a, "deliveries?source_search=" + number.substr(number.size() - 4));
  EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const json& d) { return d["id"] == all[0]["id"]; }));
  EXPECT_EQ(rows(a, "deliveries?invoice_present=present").size(), all.size());
  EXPECT_TRUE(rows(a, "deliveries?order_present=present").empty());
  EXPECT_EQ(rows(a, "deliveries?party_ids=" + all[0]["party"]["id"].dump())[0]["party"]["id"], all[0]["party"]["id"]);

  // The id 999999 is expected not to exist. The call still answers 200, putting the two real ids
  // under assigned and the unknown one under failed.
  auto r = a.post("deliveries/bulk-assign",
                  {{"delivery_ids", json::array({unassigned[0], unassigned[1], 999999})}, {"user_id", agent}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["data"]["assigned"], json::array({unassigned[0], unassigned[1]}));
  EXPECT_EQ(r.body["data"]["failed"].size(), 1u);
  json after = a.get("deliveries/" + unassigned[0].dump()).body["data"];
  EXPECT_EQ(after["status"], "assigned");
  EXPECT_EQ(after["assigned_to"]["id"], agent);

  // A store online-order search for "ab" must find nothing.
  EXPECT_EQ(a.get("store/online-orders?search=ab&per_page=10&page=1").body["data"]["total"], 0);
}

}  // namespace
