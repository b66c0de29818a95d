// Shift windows, the roster and cash shifts over HTTP against the real server: field rules, the
// schedule context in the tenant's zone as the server clock moves, a shift's Z-report figures from
// real POS sales and cash movements, and force close posting the over/short to the books.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "test_server.h"

namespace {

using namespace tulvar::testing;

// Fixture for the suite: one server process shared by every test here, started with the demo
// password and the faults control enabled, so records, settings and any clock offset made by one
// test are still there in the next.
class ShiftsTest : public ::testing::Test {
 protected:
  // Created once for the whole suite and deleted in TearDownTestSuite; a test that returns early
  // through an ASSERT leaves its state behind for later tests.
  static void SetUpTestSuite() { server_ = new ServerProcess({"--demo-password", kPassword, "--faults"}); }
  static void TearDownTestSuite() { delete server_; }
  static Api signedIn(const std::string& email) {
    Api a(server_->port);
    a.signIn(email);
    return a;
  }
  // Posts to the "__faults" control on a fresh client that never signs in.
  static Answer faults(const json& body) { return Api(server_->port).post("__faults", body); }
  // The 201 check is an EXPECT, not an ASSERT, so a failed create still returns whatever "data"
  // holds, and later steps may fail with less obvious messages.
  static json make(const Api& a, const std::string& path, const json& body) {
    auto r = a.post(path, body);
    EXPECT_EQ(r.status, 201) << r.raw;
    return r.body["data"];
  }
  // Signs in a separate client only to read the user's id from the sign-in answer.
  static int64_t userId(const std::string& email) {
    Api a(server_->port);
    return a.signIn(email)["user"]["id"].get<int64_t>();
  }
  // Inline static, so no definition outside the class is needed; it stays null until
  // SetUpTestSuite runs.
  static inline ServerProcess* server_ = nullptr;
};

TEST_F(ShiftsTest, WindowAndRosterRules) {
  Api owner = signedIn("owner@demo.test");
  struct Case {
    std::string path;
    json body;
    std::string field, message;
  };
  // A valid window body, used to create the window and again for the cashier's create attempt,
  // which must be refused.
  json good = {{"name", "Morning"}, {"start_time", "08:00"}, {"end_time", "14:00"}};
  json window = make(owner, "admin/shift-templates", good);
  int64_t cashier = userId("cashier@demo.test");
  // Each case is an invalid body, the field the 422 answer must name, and the first message for
  // that field; an out-of-range time such as "25:00" gets the same message as a missing end time.
  std::vector<Case> cases = {
      {"admin/shift-templates", {{"name", " "}, {"start_time", "08:00"}, {"end_time", "14:00"}}, "name", "Name is required."},
      {"admin/shift-templates",
       {{"name", "X"}, {"start_time", "25:00"}, {"end_time", "14:00"}},
       "start_time",
       "Start and end are required."},
      {"admin/shift-templates", {{"name", "X"}, {"start_time", "08:00"}}, "end_time", "Start and end are required."},
      {"admin/shift-templates",
       {{"name", "X"}, {"start_time", "08:00"}, {"end_time", "14:00"}, {"warn_minutes", 181}},
       "warn_minutes",
       "Warn minutes must be a whole number from 0 to 180."},
      {"admin/shift-assignments", {{"shift_template_id", window["id"]}, {"days_of_week", {1}}}, "user_id", "Select a user."},
      {"admin/shift-assignments",
       {{"user_id", 999999}, {"shift_template_id", window["id"]}, {"days_of_week", {1}}},
       "user_id",
       "Select a user."},
      {"admin/shift-assignments",
       {{"user_id", cashier}, {"shift_template_id", 999999}, {"days_of_week", {1}}},
       "shift_template_id",
       "Select a window."},
      {"admin/shift-assignments",
       {{"user_id", cashier}, {"shift_template_id", window["id"]}, {"days_of_week", json::array()}},
       "days_of_week",
       "Pick at least one day."},
      {"admin/shift-assignments",
       {{"user_id", cashier}, {"shift_template_id", window["id"]}, {"days_of_week", {7}}},
       "days_of_week",
       "Pick at least one day."},
      {"admin/shift-assignments",
       {{"user_id", cashier},
        {"shift_template_id", window["id"]},
        {"days_of_week", {1}},
        {"effective_from", "2025-05-02"},
        {"effective_to", "2025-05-01"}},
       "effective_to",
       "The end date must not be before the start date."},
  };
  // The status is an ASSERT because the errors object is only read on a 422; the first case with a
  // different status stops the test.
  for (const auto& c : cases) {
    auto r = owner.post(c.path, c.body);
    ASSERT_EQ(r.status, 422) << c.body.dump() << " " << r.raw;
    EXPECT_EQ(r.body["errors"][c.field][0], c.message) << c.body.dump();
  }

  // The cashier may read the roster but not change it.
  Api cashierApi = signedIn("cashier@demo.test");
  // Reading the roster is allowed for the cashier, but creating a window answers 403.
  EXPECT_EQ(cashierApi.post("admin/shift-templates", good).status, 403);

  // Days are sent unsorted and with a duplicate; the answer must list them sorted and deduplicated
  // as {1, 3, 5}, with the user and window names joined in.
  json entry = make(owner, "admin/shift-assignments",
                    {{"user_id", cashier}, {"shift_template_id", window["id"]}, {"days_of_week", {5, 1, 3, 1}}});
  EXPECT_EQ(entry["days_of_week"], json({1, 3, 5}));
  EXPECT_EQ(entry["user"]["name"], "Counter Cashier");
  EXPECT_EQ(entry["template"]["name"], "Morning");
  // An effective start date that was never sent comes back as null.
  EXPECT_TRUE(entry["effective_from"].is_null());

  // A renamed window shows on its roster entries; it cannot be deleted while rostered.
  std::string wpath = "admin/shift-templates/" + window["id"].dump();
  // The PUT sends only the name, so the update is partial, and the roster entry must pick up the
  // new name.
  ASSERT_EQ(owner.call("PUT", wpath, {{"name", "Early"}}).status, 200);
  // The list answer nests its rows one level deeper, under data.data.
  auto listed = owner.get("admin/shift-assignments?user_id=" + std::to_string(cashier));
  ASSERT_EQ(listed.body["data"]["data"].size(), 1u) << listed.raw;
  EXPECT_EQ(listed.body["data"]["data"][0]["template"]["name"], "Early");
  // Deleting the window is refused with code "in_use" while the entry exists; once the entry is
  // deleted, the same delete succeeds.
  auto refused = owner.call("DELETE", wpath);
  EXPECT_EQ(refused.status, 422) << refused.raw;
  EXPECT_EQ(refused.body["code"], "in_use");
  ASSERT_EQ(owner.call("DELETE", "admin/shift-assignments/" + entry["id"].dump()).status, 200);
  EXPECT_EQ(owner.call("DELETE", wpath).status, 200);
}

// The schedule context as the server clock passes through rostered windows (Asia/Kolkata, UTC+5:30).
TEST_F(ShiftsTest, ContextFollowsTheRosterInTheTenantZone) {
  Api owner = signedIn("owner@demo.test");
  // Enforcing the schedule is a tenant setting; it is switched back off at the end so that later
  // tests can open shifts at any time.
  ASSERT_EQ(owner.call("PUT", "admin/settings/pos", {{"shift_schedule_enforced", true}}).status, 200);
  int64_t cashier = userId("cashier@demo.test");
  // The window runs past midnight, from 22:00 to 06:00, and its warn_minutes of 15 is checked
  // later while the clock is inside it.
  json night = make(owner, "admin/shift-templates",
                    {{"name", "Night"}, {"start_time", "22:00"}, {"end_time", "06:00"}, {"warn_minutes", 15}});
  // A start time given with seconds is also accepted.
  json day = make(owner, "admin/shift-templates", {{"name", "Day"}, {"start_time", "09:00:00"}, {"end_time", "18:00"}});
  json late = make(owner, "admin/shift-templates", {{"name", "Late"}, {"start_time", "12:00"}, {"end_time", "20:00"}});
  // On 2025-06-11, a Wednesday and day 3 here, the cashier has both Night and Day rostered; on
  // days 1 to 5 Day alone.
  make(owner, "admin/shift-assignments", {{"user_id", cashier}, {"shift_template_id", night["id"]}, {"days_of_week", {3}}});
  make(owner, "admin/shift-assignments",
       {{"user_id", cashier}, {"shift_template_id", day["id"]}, {"days_of_week", {1, 2, 3, 4, 5}}});
  // Rostered from a later date only, and inactive: neither binds.
  make(owner, "admin/shift-assignments",
       {{"user_id", cashier}, {"shift_template_id", late["id"]}, {"days_of_week", {3}}, {"effective_from", "2025-07-01"}});
  make(owner, "admin/shift-assignments",
       {{"user_id", cashier}, {"shift_template_id", late["id"]}, {"days_of_week", {4}}, {"is_active", false}});

  struct Case {
    const char* localNow;  // 2025-06-11 is a Wednesday
    const char* window;    // expected window name, or "" for none
    const char* endsAt;    // expected scheduled end (UTC)
    bool overnight;
  };
  // Worked for the zone: 17:55 local is 12:25Z and Day ends at 18:00 local, 12:30Z. Night from
  // 23:00 Wednesday ends at 06:00 Thursday local, 00:30Z. At 07:00 no window is open, so the end
  // is now, 01:30Z.
  std::vector<Case> cases = {
      {"2025-06-11 17:55", "Day", "2025-06-11T12:30:00Z", false},  {"2025-06-11 23:00", "Night", "2025-06-12T00:30:00Z", true},
      {"2025-06-12 02:00", "Night", "2025-06-12T00:30:00Z", true},  // Thursday, inside Wednesday's night
      {"2025-06-12 07:00", "", "2025-06-12T01:30:00Z", false},      // outside: locked from now
      {"2025-06-11 19:00", "", "2025-06-11T13:30:00Z", false},      // "Late" is not yet in effect
      {"2025-06-12 19:00", "", "2025-06-12T13:30:00Z", false},      // "Late" on Thursday is inactive
  };
  for (const auto& c : cases) {
    std::tm tm{};
    strptime(c.localNow, "%Y-%m-%d %H:%M", &tm);
    // timegm reads the local time as if it were UTC, and subtracting 330 minutes gives the real
    // UTC instant; for example, 17:55 becomes 12:25Z.
    int64_t target = static_cast<int64_t>(timegm(&tm)) - int64_t{330} * 60;
    // The offset sent is the target minus the test's own clock, so the server's clock lands on the
    // case's instant.
    ASSERT_EQ(faults({{"clock_offset_seconds", target - static_cast<int64_t>(std::time(nullptr))}}).status, 200);
    Api cashierApi = signedIn("cashier@demo.test");
    auto r = cashierApi.get("sales/pos/context");
    ASSERT_EQ(r.status, 200) << r.raw;
    const json& s = r.body["data"]["schedule"];
    EXPECT_TRUE(s["enforced"].get<bool>());
    EXPECT_FALSE(s["can_bypass"].get<bool>());
    // A non-empty expected window name is detected through its first character.
    if (*c.window) {
      EXPECT_EQ(s["current_window"]["name"], c.window) << c.localNow;
      EXPECT_EQ(s["current_window"]["overnight"], c.overnight) << c.localNow;
    } else {
      EXPECT_TRUE(s["current_window"].is_null()) << c.localNow << " " << r.raw;
    }
    // Outside a window the end is "now", so compare to the minute.
    EXPECT_EQ(r.body["data"]["active_shift"]["scheduled_end_at"].get<std::string>().substr(0, 16),
              std::string(c.endsAt).substr(0, 16))
        << c.localNow;
    if (std::string(c.window) == "Night") {
      EXPECT_EQ(s["current_window"]["warn_minutes"], 15);
    }
    // Opening a shift outside the roster is refused.
    if (!*c.window) {
      // Outside any window, opening a shift is refused with 422, because enforcement is on and the
      // cashier cannot bypass it.
      EXPECT_EQ(cashierApi.post("sales/pos/shifts/open", {{"opening_float", 100}}).status, 422);
    }
  }
  // The owner bypasses the roster.
  auto o = signedIn("owner@demo.test").get("sales/pos/context");
  EXPECT_TRUE(o.body["data"]["schedule"]["can_bypass"].get<bool>());
  EXPECT_TRUE(o.body["data"]["active_shift"].is_null());
  // Clears the clock offset before the schedule setting is restored.
  faults({{"reset", true}});
  ASSERT_EQ(owner.call("PUT", "admin/settings/pos", {{"shift_schedule_enforced", false}}).status, 200);
}

// A shift opened by the test control with cash movements, two real sales, its Z-report figures,
// then force close: refused to the cashier, posted once for the owner, the books still balanced.
TEST_F(ShiftsTest, ZReportAndForceClose) {
  // Resets first, because an earlier test that stopped at an ASSERT may have left a clock offset
  // in place.
  faults({{"reset", true}});
  Api owner = signedIn("owner@demo.test");
  Api cashier = signedIn("cashier@demo.test");
  // The test control opens the cashier's shift with a 500 float, a 100 pay-in and a 40.5 pay-out.
  auto opened = faults({{"pos_shift",
                         {{"email", "cashier@demo.test"},
                          {"opening_float", 500},
                          {"device_label", "Counter 2"},
                          {"cash_movements",
                           {{{"type", "pay_in"}, {"reason", "Change"}, {"amount", 100}},
                            {{"type", "pay_out"}, {"reason", "Tea"}, {"amount", 40.5}}}}}}});
  ASSERT_EQ(opened.status, 200) << opened.raw;
  json shift = opened.body["data"]["pos_shift"];
  std::string path = "sales/pos/shifts/" + shift["id"].dump();
  // The cashier already has an open shift, so a second open answers 422.
  EXPECT_EQ(cashier.post("sales/pos/shifts/open", {{"opening_float", 10}}).status, 422);  // one open shift at a time

  auto ctx = cashier.get("sales/pos/context");
  EXPECT_EQ(ctx.body["data"]["active_shift"]["id"], shift["id"]) << ctx.raw;

  // Takes the last tax with rate 0, so the bill equals the unit price; tax stays null if no such
  // tax exists.
  json tax;
  json taxes = owner.get("master/taxes?per_page=50").body["data"]["data"];
  for (const auto& t : taxes)
    if (t["rate"] == 0) tax = t["id"];
  json item = make(owner, "master/items",
                   {{"name", "Shift Test Item"},
                    {"inventory_type", "inventory"},
                    {"tax_id", tax},
                    {"is_tax_inclusive", false},
                    {"purchase_price", 10},
                    {"is_available_on_pos", true},
                    {"warehouse_items", json::array({{{"warehouse_id", 1}, {"opening_qty", 100}}})}});
  json upi;
  json accounts = owner.get("master/payment-methods?per_page=50").body["data"]["data"];
  for (const auto& m : accounts)
    if (m["type"] == "upi") upi = m["id"];
  // Sells one unit at 100 as the given operator; each sale has its own Idempotency-Key, so all of
  // them post; returns the bill amount.
  auto sell = [&](const Api& who, json payments, const std::string& key) {
    json body = {{"customer_id", nullptr},
                 {"warehouse_id", 1},
                 {"invoice_date", "2026-06-15"},
                 {"items", {{{"item_id", item["id"]}, {"quantity", 1}, {"unit_price", 100}}}},
                 {"payment_methods", payments}};
    auto r = who.post("sales/pos-invoices", body, {{"Idempotency-Key", key}});
    EXPECT_EQ(r.status, 201) << r.raw;
    return r.body["data"]["bill_amount"].get<double>();
  };
  double bill = 100;  // no tax on the item
  int64_t billPaise = 10000;
  EXPECT_EQ(sell(cashier, {{{"method", "CASH"}, {"amount", bill}}}, "shift-cash"), bill);
  // A split payment of 20 in cash and 80 by UPI; only the cash part counts toward cash sales.
  sell(cashier, {{{"method", "CASH"}, {"amount", 20}}, {{"payment_method_id", upi}, {"amount", bill - 20}}}, "shift-split");
  // The owner's cash sale must not be counted in the cashier's shift.
  sell(owner, {{{"method", "CASH"}, {"amount", bill}}}, "other-operator");  // not the cashier's drawer

  auto z = owner.get(path);
  ASSERT_EQ(z.status, 200) << z.raw;
  const json& s = z.body["data"]["summary"];
  // The cash sales are 10000 paise from the first sale plus 2000 from the split, 12000 in all.
  int64_t cashSales = billPaise + 2000;
  EXPECT_EQ(std::llround(s["cash_sales"].get<double>() * 100), cashSales);
  EXPECT_EQ(s["pay_in_total"], 100.0);
  EXPECT_EQ(s["pay_out_total"], 40.5);
  // Expected cash is 50000 float + 12000 cash sales + 10000 pay-in − 4050 pay-out = 67950 paise
  // (679.50).
  int64_t expected = 50000 + cashSales + 10000 - 4050;
  EXPECT_EQ(std::llround(s["expected_cash"].get<double>() * 100), expected);
  // The UPI share is 8000 paise; the tender total of 20000 covers only the cashier's two bills.
  EXPECT_EQ(std::llround(s["tender_breakdown"]["UPI"].get<double>() * 100), billPaise - 2000);
  EXPECT_EQ(std::llround(s["tender_breakdown"]["total"].get<double>() * 100), 2 * billPaise);
  EXPECT_EQ(z.body["data"]["cash_movements"].size(), 2u);

  // Only the owner may force close; the cashier gets 403, and a request from the owner without
  // counted_cash gets 422.
  EXPECT_EQ(cashier.post(path + "/force-close", {{"counted_cash", 0}}).status, 403);
  auto missing = owner.post(path + "/force-close", {{"note", "x"}});
  EXPECT_EQ(missing.status, 422);
  EXPECT_EQ(missing.body["errors"]["counted_cash"][0], "Counted cash is required.");
  // Counted cash is the expected amount plus 1000 paise, 689.50, so the variance is +10.0.
  auto closed = owner.post(path + "/force-close",
                           {{"counted_cash", static_cast<double>(expected + 1000) / 100.0}, {"note", "Operator gone"}});
  ASSERT_EQ(closed.status, 200) << closed.raw;
  EXPECT_EQ(closed.body["data"]["status"], "closed");
  EXPECT_EQ(closed.body["data"]["variance"], 10.0);
  EXPECT_TRUE(closed.body["data"]["is_handover"].get<bool>());
  EXPECT_EQ(closed.body["data"]["closed_by_name"], "Demo Owner");
  // A closed shift cannot be force closed again, so the second attempt answers 422.
  EXPECT_EQ(owner.post(path + "/force-close", {{"counted_cash", 1}}).status, 422);  // once only

  struct ListCase {
    std::string query;
    int count, open;
  };
  // A second shift, still open, for the filters.
  faults({{"pos_shift", {{"email", "owner@demo.test"}, {"opening_float", 0}}}});
  std::string cashierId = std::to_string(shift["operator_id"].get<int64_t>());
  // Each query gives the expected count and open count; the operator filter leaves only the
  // cashier's closed shift, and the old date range matches no shift.
  for (const auto& c : std::vector<ListCase>{{"", 2, 1},
                                             {"?status=open", 1, 1},
                                             {"?status=closed", 1, 0},
                                             {"?operator_id=" + cashierId, 1, 0},
                                             {"?date_from=2001-01-01&date_to=2001-01-02", 0, 0}}) {
    auto l = owner.get("sales/pos/shifts" + c.query);
    ASSERT_EQ(l.status, 200) << l.raw;
    EXPECT_EQ(l.body["aggregate"]["count"], c.count) << c.query;
    EXPECT_EQ(l.body["aggregate"]["open_count"], c.open) << c.query;
    EXPECT_EQ(l.body["data"]["data"].size(), static_cast<size_t>(c.count)) << c.query;
  }
  // The closed shifts' total variance is the single +10 from the force close.
  EXPECT_EQ(owner.get("sales/pos/shifts?status=closed").body["aggregate"]["total_variance"], 10.0);
  // checkBooks runs over the server's data directory, and a status of 0 shows that the force close
  // left the books balanced; its output is printed if the check fails.
  auto [status, out] = checkBooks(server_->dataDir());
  EXPECT_EQ(status, 0) << out;
}

}  // namespace
