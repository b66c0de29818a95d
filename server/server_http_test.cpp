// The server over HTTP, as the client meets it: the real binary on a loopback port.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "test_server.h"

namespace {

using namespace tulvar::testing;

// One server process is shared by every test in the suite, so invoices, keys and settings made by
// one test are still there in the next. That is why the tests compare counts against a starting
// value instead of fixed numbers.
class ServerTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test. The --faults flag turns on the __faults control route
  // that many tests below post to. ControlsAreAbsent shows that route answering 404 when the flag
  // is not given.
  static void SetUpTestSuite() { server_ = new ServerProcess({"--demo-password", kPassword, "--faults"}); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // A new client with no sign-in, aimed at the shared server's port. It is used for public routes
  // and for the __faults controls.
  static Api api() { return Api(server_->port); }
  // Each call signs in again, so each caller holds its own session. In the preview test, logging
  // out one owner session leaves another owner's ticket working.
  static Api owner() {
    Api a = api();
    a.signIn("owner@demo.test");
    return a;
  }
  // Builds a sale body that validates as it stands. It uses the first item the point of sale may
  // sell, the first customer, warehouse 1 and a fixed date, and lists no payments.
  // ValidationNamesTheFieldPath shows that clearing customer_id on this body is refused under
  // payment_methods.
  static json posSale(const Api& a, double quantity = 1) {
    auto items = a.get("master/items?per_page=2&is_available_on_pos=1").body["data"]["data"];
    auto customer = a.get("master/parties?per_page=1&is_customer=1").body["data"]["data"][0];
    // A customer's sale may stay unpaid (on credit), so the body needs no figures worked out here.
    return {{"customer_id", customer["id"]},
            {"warehouse_id", 1},
            {"invoice_date", "2026-01-15"},
            {"draft", false},
            {"payment_methods", json::array()},
            {"items", json::array({{{"item_id", items[0]["id"]}, {"quantity", quantity}, {"unit_price", 99.99}}})}};
  }
  // Tests that open raw httplib clients read the port through this pointer. They do so because
  // they need multipart bodies, OPTIONS requests or custom headers.
  static inline ServerProcess* server_ = nullptr;
};

// Every envelope field must follow from total alone. With total 45 and per_page 20, page 3 holds
// 45-40=5 rows, from 41, to 45. Page 4 holds clamp(-15,0,20)=0 rows, with from and to 0. With
// per_page 1000, page 1 holds all 45 rows and last_page is 1.
TEST_F(ServerTest, PagedEnvelopeArithmetic) {
  Api a = owner();
  int64_t total = a.get("master/parties?per_page=1").body["data"]["total"].get<int64_t>();
  // More than 40 parties means pages 1 and 2 of 20 are full and a third, partly filled page
  // exists.
  ASSERT_GT(total, 40);
  struct Case {
    int64_t perPage, page;
  };
  // (total + 19) / 20 is the ceiling of total/20, which is the last page. One past it is a page
  // beyond the end, which must come back empty.
  for (auto c : {Case{20, 1}, Case{20, 2}, Case{20, (total + 19) / 20}, Case{20, (total + 19) / 20 + 1}, Case{1000, 1}}) {
    SCOPED_TRACE("per_page " + std::to_string(c.perPage) + " page " + std::to_string(c.page));
    auto page = a.get("master/parties?per_page=" + std::to_string(c.perPage) + "&page=" + std::to_string(c.page)).body["data"];
    // This is the number of rows left after skipping the earlier pages, capped at one page. Past
    // the end the difference is negative and clamps to 0.
    int64_t expectedRows = std::clamp<int64_t>(total - (c.page - 1) * c.perPage, 0, c.perPage);
    EXPECT_EQ(page["data"].size(), static_cast<size_t>(expectedRows));
    EXPECT_EQ(page["total"], total);
    EXPECT_EQ(page["per_page"], c.perPage);
    EXPECT_EQ(page["current_page"], c.page);
    // last_page never drops below 1, even if there were no rows at all.
    EXPECT_EQ(page["last_page"], std::max<int64_t>(1, (total + c.perPage - 1) / c.perPage));
    // from and to are 1-based row positions on the whole list. An empty page reports 0 for both,
    // not a position past the end.
    EXPECT_EQ(page["from"], expectedRows ? (c.page - 1) * c.perPage + 1 : 0);
    EXPECT_EQ(page["to"], expectedRows ? (c.page - 1) * c.perPage + expectedRows : 0);
  }
  // Invoice lists carry the totals of the whole filtered set, at both levels.
  auto inv = a.get("sales/invoices?per_page=5").body;
  EXPECT_TRUE(inv["aggregate"].contains("bill_amount"));
  // The totals appear twice, at the top level and inside data. The two copies must be equal.
  EXPECT_EQ(inv["aggregate"], inv["data"]["aggregate"]);
}

// Each filter is checked against a predicate run on the client over one unfiltered fetch. The row
// count, the summed bill_amount and the sum of the per-method totals must all agree with it.
TEST_F(ServerTest, InvoiceListKeysFilterRowsAndTotals) {
  Api a = owner();
  // With per_page=1000, this single fetch is taken as the whole invoice list that every filter is
  // checked against.
  auto all = a.get("sales/invoices?per_page=1000").body["data"];
  struct Case {
    std::string query;
    std::function<bool(const json&)> keeps;
  };
  // Returns the field's text, or an empty string when the field is missing or not a string. A null
  // delivery_status then simply fails the comparison instead of throwing.
  auto text = [](const json& r, const char* k) { return r.value(k, json()).is_string() ? r[k].get<std::string>() : ""; };
  // The cases cover a single value, two comma-separated values kept with OR, and source split on
  // whether source_quotation_id is null. They also cover an unknown source value, which is
  // expected to keep every row.
  std::vector<Case> cases = {
      {"delivery_status=dispatched", [&](const json& r) { return text(r, "delivery_status") == "dispatched"; }},
      {"delivery_status=awaiting_dispatch,delivered",
       [&](const json& r) {
         return text(r, "delivery_status") == "awaiting_dispatch" || text(r, "delivery_status") == "delivered";
       }},
      {"dispatch_type=delivery", [&](const json& r) { return text(r, "dispatch_type") == "delivery"; }},
      {"source=direct", [&](const json& r) { return r.value("source_quotation_id", json()).is_null(); }},
      {"source=quotation", [&](const json& r) { return !r.value("source_quotation_id", json()).is_null(); }},
      {"source=anything", [](const json&) { return true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto page = a.get("sales/invoices?per_page=1000&" + c.query).body["data"];
    double sum = 0;
    size_t rows = 0;
    for (const auto& r : all["data"]) {
      if (!c.keeps(r)) continue;
      sum += r["bill_amount"].get<double>();
      ++rows;
    }
    // The filtered total must equal the number of reference rows the predicate keeps.
    EXPECT_EQ(page["total"].get<size_t>(), rows);
    // The 0.005 tolerance absorbs floating-point summing drift below the second decimal place.
    EXPECT_NEAR(page["aggregate"]["bill_amount"].get<double>(), sum, 0.005);
    double byMethod = 0;
    // The payment-method buckets together must add up to the same filtered bill amount. An invoice
    // left out of every bucket would show up here.
    for (const auto& m : page["aggregate"]["by_payment_method"]) byMethod += m["total"].get<double>();
    EXPECT_NEAR(byMethod, sum, 0.005);
  }
  // Without this check, the dispatched case could pass with zero matching rows on both sides.
  EXPECT_GT(a.get("sales/invoices?per_page=1&delivery_status=dispatched").body["data"]["total"].get<int>(), 0);
}

// The sync cursor is the pair (updated_at, id). A pull returns only rows strictly after that pair,
// in that order. The walk must see each item exactly once, deleted ones included.
TEST_F(ServerTest, SyncCursorWalkVisitsEveryRowOnceInOrder) {
  Api a = owner();
  auto all = a.get("master/items?per_page=1000&show_deleted=1").body["data"];
  // The seeded items were written in one batch: most share one updated_at, so the id breaks ties.
  std::map<std::string, int> stamps;
  // Counts how many items share each updated_at value.
  for (const auto& r : all["data"]) ++stamps[r["updated_at"].get<std::string>()];
  // At least 100 items share one timestamp. Pages of 7 must therefore break inside a run of equal
  // timestamps, where only the id tie-breaker keeps rows from being skipped or repeated.
  ASSERT_GE(std::max_element(stamps.begin(), stamps.end(), [](auto& x, auto& y) { return x.second < y.second; })->second, 100);

  // Pulls pages of 7 from the given cursor, moving the cursor to each row as it is read, and
  // returns the final cursor. The guard caps the walk at 200 pages (1400 rows) so a server that
  // never returns a short page cannot loop forever.
  auto walk = [&](std::string since, int64_t sinceId, std::vector<int64_t>& ids) {
    for (int guard = 0; guard < 200; ++guard) {
      // The walk expects every item back despite a date_from far in the future. So with
      // updated_since given, that date filter must not cut rows. The timestamp is query-encoded
      // because it holds a space and colons.
      auto page = a.get("master/items?per_page=7&show_deleted=1&date_from=2099-01-01&updated_since=" +
                        httplib::detail::encode_query_param(since) + "&updated_since_id=" + std::to_string(sinceId))
                      .body["data"]["data"];
      for (const auto& r : page) {
        std::string at = r["updated_at"].get<std::string>();
        int64_t id = r["id"].get<int64_t>();
        // Text comparison matches time order here because the timestamps are fixed-width
        // "YYYY-MM-DD HH:MM:SS". Equal timestamps fall back to the larger id.
        EXPECT_TRUE(at > since || (at == since && id > sinceId)) << "row " << id << " is not after the cursor";
        since = at;
        sinceId = id;
        ids.push_back(id);
      }
      // A page shorter than 7 is the last one. If the last page happens to be full, one more pull
      // returns nothing and ends the walk.
      if (page.size() < 7) break;
    }
    return std::make_pair(since, sinceId);
  };
  std::vector<int64_t> ids;
  auto cursor = walk("1970-01-01 00:00:00", 0, ids);
  // The walk's row count must equal the list total, and the set check below rules out duplicates.
  // Together they mean each row came exactly once.
  EXPECT_EQ(ids.size(), all["total"].get<size_t>());
  EXPECT_EQ(std::set<int64_t>(ids.begin(), ids.end()).size(), ids.size());

  // A change after the walk, including a soft deletion, comes in the next pull and nothing else does.
  int64_t changed = ids[ids.size() / 2];
  // A soft delete with remarks. It must bump the row's cursor position so the row shows up again.
  ASSERT_EQ(a.call("DELETE", "master/items/" + std::to_string(changed), {{"remarks", "test"}}).status, 200);
  std::vector<int64_t> again;
  walk(cursor.first, cursor.second, again);
  // Resuming from the saved cursor returns only the changed item and nothing else.
  ASSERT_EQ(again, std::vector<int64_t>{changed});
  auto row = a.get("master/items/" + std::to_string(changed)).body["data"];
  // The deleted item can still be read, now carrying a deleted_at timestamp.
  EXPECT_TRUE(row["deleted_at"].is_string());
}

// The deletions feed is paged by its own entry id. Deleting one draft must add exactly one entry
// after the id seen before.
TEST_F(ServerTest, DeletionsFeedListsEntriesAfterAnId) {
  Api a = owner();
  auto before = a.get("sync/deletions?per_page=500&updated_since_id=0").body["data"];
  // The newest entry id seen so far, or 0 when the feed is empty, becomes the starting point for
  // the later pull.
  int64_t last = before.empty() ? 0 : before.back()["id"].get<int64_t>();
  json draft = posSale(a);
  // A draft is booked without an invoice number, which the null invoice_id check below confirms.
  draft["draft"] = true;
  auto created = a.post("sales/pos-invoices", draft, {{"Idempotency-Key", "feed-draft-1"}});
  ASSERT_EQ(created.status, 201) << created.raw;
  EXPECT_TRUE(created.body["data"]["invoice_id"].is_null());
  int64_t draftId = created.body["data"]["id"].get<int64_t>();
  // Deleting the draft should write the single feed entry that the pull below looks for.
  ASSERT_EQ(a.call("DELETE", "sales/pos-invoices/" + std::to_string(draftId)).status, 200);
  auto after = a.get("sync/deletions?per_page=500&updated_since_id=" + std::to_string(last)).body["data"];
  ASSERT_EQ(after.size(), 1U);
  EXPECT_EQ(after[0]["resource_id"], draftId);
  EXPECT_GT(after[0]["id"].get<int64_t>(), last);
  // Pulling after the new entry's id returns nothing. dump() writes the id as bare digits for the
  // query.
  EXPECT_TRUE(a.get("sync/deletions?updated_since_id=" + after[0]["id"].dump()).body["data"].empty());
}

TEST_F(ServerTest, IdempotentPosSale) {
  Api a = owner();
  json sale = posSale(a, 3);
  // The count comes from the total of a one-row page, so it does not depend on page size.
  auto count = [&] { return a.get("sales/pos-invoices?per_page=1").body["data"]["total"].get<int64_t>(); };
  int64_t start = count();

  auto first = a.post("sales/pos-invoices", sale, {{"Idempotency-Key", "repeat-1"}});
  ASSERT_EQ(first.status, 201) << first.raw;
  // rfind with position 0 checks only for a match at the very start, so this checks that the
  // number begins with "POS/".
  EXPECT_EQ(first.body["data"]["invoice_id"].get<std::string>().rfind("POS/", 0), 0U);
  auto repeat = a.post("sales/pos-invoices", sale, {{"Idempotency-Key", "repeat-1"}});
  EXPECT_EQ(repeat.status, 201);
  // A replay with the same key and the same body gets the first answer back byte for byte.
  EXPECT_EQ(repeat.raw, first.raw);
  json other = sale;
  other["items"][0]["quantity"] = 4;
  // The same key with a different quantity is refused with 409 rather than booking a second sale.
  EXPECT_EQ(a.post("sales/pos-invoices", other, {{"Idempotency-Key", "repeat-1"}}).status, 409);
  EXPECT_EQ(count(), start + 1);

  // 50 copies at once: one invoice; every answer is that invoice or a 409.
  std::vector<std::future<Answer>> calls;
  // Fifty threads send the same sale under one new key at once, all through the same client
  // object.
  for (int i = 0; i < 50; ++i) {
    calls.push_back(std::async(std::launch::async, [&] {
      return a.post("sales/pos-invoices", sale, {{"Idempotency-Key", "burst-1"}});
    }));
  }
  std::set<std::string> bodies;
  for (auto& f : calls) {
    Answer r = f.get();
    // Only a 201 or a 409 is allowed. Any other status, or a transport failure (status 0), fails
    // the test.
    ASSERT_TRUE(r.status == 201 || r.status == 409) << r.status << " " << r.raw;
    if (r.status == 201) bodies.insert(r.raw);
  }
  // Every 201 body is identical, so all the successful answers describe one invoice.
  EXPECT_EQ(bodies.size(), 1U);
  // The suite gained two invoices in all: one from repeat-1 and one from the burst.
  EXPECT_EQ(count(), start + 2);
}

// A device can hold a sale longer than the server keeps its key table (a long weekend with the
// store locked): the resend must still find the invoice the first send booked.
TEST_F(ServerTest, LateReplayIsAnsweredFromTheCreatedInvoice) {
  // A client that is never signed in, kept only for the fault controls.
  Api control = api();
  // Access tokens are stretched to 30 days so the three-day clock jump below cannot expire the
  // owner's session.
  ASSERT_EQ(control.post("__faults", {{"access_ttl_seconds", 30 * 86400}}).status, 200);
  Api a = owner();
  json sale = posSale(a, 2);
  auto count = [&] { return a.get("sales/pos-invoices?per_page=1").body["data"]["total"].get<int64_t>(); };
  int64_t start = count();
  auto first = a.post("sales/pos-invoices", sale, {{"Idempotency-Key", "late-1"}});
  ASSERT_EQ(first.status, 201) << first.raw;

  // Moves the server clock three days ahead. Per the test's lead comment, that is longer than the
  // key table keeps its entries.
  ASSERT_EQ(control.post("__faults", {{"clock_offset_seconds", 3 * 86400}}).status, 200);
  auto late = a.post("sales/pos-invoices", sale, {{"Idempotency-Key", "late-1"}});
  EXPECT_EQ(late.status, 201) << late.raw;
  // The late resend gets the same invoice id and number as the first send.
  EXPECT_EQ(late.body["data"]["id"], first.body["data"]["id"]);
  EXPECT_EQ(late.body["data"]["invoice_id"], first.body["data"]["invoice_id"]);
  json other = sale;
  other["items"][0]["quantity"] = 5;
  auto reused = a.post("sales/pos-invoices", other, {{"Idempotency-Key", "late-1"}});
  EXPECT_EQ(reused.status, 409) << reused.raw;
  // Reusing the key with another body is still told apart by its code, even after the clock jump.
  EXPECT_EQ(reused.body["code"], "idempotency_key_reused");
  EXPECT_EQ(count(), start + 1);
  // Clears the clock offset and the token lifetime so later tests run on the real clock.
  control.post("__faults", {{"reset", true}});
}

// A booked sale whose answer never arrived: its resend is answered from the booking.
TEST_F(ServerTest, ResendAfterALostAnswer) {
  Api a = owner();
  json sale = posSale(a, 2);
  auto count = [&] { return a.get("sales/pos-invoices?per_page=1").body["data"]["total"].get<int64_t>(); };
  const int64_t start = count();

  // Makes the server book the next sale on this path but give the client no usable answer.
  ASSERT_EQ(a.post("__faults", {{"drop_answer", {{"path", "sales/pos-invoices"}, {"count", 1}}}}).status, 200);
  EXPECT_NE(a.post("sales/pos-invoices", sale, {{"Idempotency-Key", "lost-1"}}).status, 201);  // no usable answer
  // The sale was booked even though the caller never got its answer.
  EXPECT_EQ(count(), start + 1);
  auto resend = a.post("sales/pos-invoices", sale, {{"Idempotency-Key", "lost-1"}});
  ASSERT_EQ(resend.status, 201) << resend.raw;
  // The resend under the same key adds no second invoice.
  EXPECT_EQ(count(), start + 1);
  // The id from the resend's answer opens the invoice that was actually booked, with the same
  // number.
  auto booked = a.get("sales/pos-invoices/" + resend.body["data"]["id"].dump());
  ASSERT_EQ(booked.status, 200) << booked.raw;
  EXPECT_EQ(booked.body["data"]["invoice_id"], resend.body["data"]["invoice_id"]);
  // Clears the fault settings for later tests.
  a.post("__faults", {{"reset", true}});
}

// Many callers connecting at once (pages loading, outboxes flushing) must all be answered: none
// may find its connection closed under it. A call with a body goes out in more than one write,
// which is what a too-short accept queue turns into a reset.
TEST_F(ServerTest, ConcurrentCallersAreAllAnswered) {
  // 64 callers times 5 calls gives 320 requests for each connection mode.
  constexpr int kCallers = 64;
  constexpr int kCalls = 5;
  // The identity lookup needs no sign-in and carries a JSON body, so each call is written to the
  // socket in more than one piece.
  const std::string body = json{{"identifier", "owner@demo.test"}}.dump();
  for (bool keepAlive : {false, true}) {
    SCOPED_TRACE(keepAlive ? "keep-alive clients" : "a new connection per call");
    std::vector<std::future<std::vector<std::string>>> callers;
    for (int i = 0; i < kCallers; ++i) {
      // Each caller runs on its own thread and returns the failures it saw as text.
      callers.push_back(std::async(std::launch::async, [&body, keepAlive] {
        std::vector<std::string> failures;
        // The shared client keeps one connection for all five calls. A fresh client is built on
        // every pass but used only in the new-connection mode.
        httplib::Client shared("127.0.0.1", server_->port);
        shared.set_keep_alive(true);
        // A 60-second read timeout keeps slow answers under load from being counted as failures.
        shared.set_read_timeout(60, 0);
        for (int n = 0; n < kCalls; ++n) {
          httplib::Client fresh("127.0.0.1", server_->port);
          fresh.set_read_timeout(60, 0);
          auto r = (keepAlive ? shared : fresh).Post("/api/auth/lookup-identity", body, "application/json");
          // An empty result means no response arrived, so the transport error's text is recorded.
          // A response with any status other than 200 is recorded by its status.
          if (!r) {
            failures.push_back(httplib::to_string(r.error()));
          } else if (r->status != 200) {
            failures.push_back(std::to_string(r->status));
          }
        }
        return failures;
      }));
    }
    // Failures are grouped by kind, giving one test failure per distinct cause together with its
    // count.
    std::map<std::string, int> failures;
    for (auto& c : callers) {
      for (const auto& f : c.get()) ++failures[f];
    }
    for (const auto& [what, count] : failures) ADD_FAILURE() << count << " calls failed: " << what;
  }
}

// The same sale goes to a customer with state code 27 and to one with any other state code. The
// tax totals must match, but the intra-state sale is split into CGST (with SGST) while the other
// is charged entirely as IGST.
TEST_F(ServerTest, PosTaxByPlaceOfSupply) {
  Api a = owner();
  auto parties = a.get("master/parties?per_page=100&is_customer=1").body["data"]["data"];
  json intra, inter;
  for (const auto& p : parties) {
    if (p["state_code"] == "27" && intra.is_null()) intra = p;
    if (p["state_code"].is_string() && p["state_code"] != "27" && inter.is_null()) inter = p;
  }
  ASSERT_FALSE(intra.is_null());
  ASSERT_FALSE(inter.is_null());
  auto items = a.get("master/items?per_page=300").body["data"]["data"];
  json item;
  for (const auto& it : items) {
    // Picks an item with a 5% tax that is added on top of the price, so the line price excludes
    // tax.
    if (it["tax"]["rate"] == 5 && it["is_tax_inclusive"] == false && item.is_null()) item = it;
  }
  ASSERT_FALSE(item.is_null());
  int64_t stockBefore =
      a.get("master/items/" + item["id"].dump()).body["data"]["warehouse_items"][0]["current_stock"].get<int64_t>();
  // Three units at 99.99 give 299.97. 5% of that is 14.9985, which rounds to a tax of 15.00.
  // 299.97 + 15.00 = 314.97, rounded to a bill of 315 with a round_off of 0.03. IGST carries the
  // whole 15, while CGST carries half, 7.5.
  for (const auto& [party, interState] : {std::pair{intra, false}, std::pair{inter, true}}) {
    json sale = {
        {"customer_id", party["id"]},
        {"warehouse_id", 1},
        {"invoice_date", "2026-01-15"},
        {"payment_methods", json::array({{{"method", "CASH"}, {"amount", 315}}})},
        {"items", json::array({{{"item_id", item["id"]}, {"quantity", 3}, {"unit_price", 99.99}, {"tax_id", item["tax_id"]}}})}};
    // Each party gets its own key, so the second sale is not taken for a replay of the first.
    auto r = a.post("sales/pos-invoices", sale, {{"Idempotency-Key", "tax-" + party["id"].dump()}});
    ASSERT_EQ(r.status, 201) << r.raw;
    auto inv = a.get("sales/pos-invoices/" + r.body["data"]["id"].dump()).body["data"];
    EXPECT_EQ(inv["tax_amount"], 15.0);
    EXPECT_EQ(inv["bill_amount"], 315.0);
    EXPECT_EQ(inv["round_off"], 0.03);
    EXPECT_EQ(inv["igst_amount"], interState ? 15.0 : 0.0);
    EXPECT_EQ(inv["cgst_amount"], interState ? 0.0 : 7.5);
  }
  auto stockAfter = a.get("master/items/" + item["id"].dump()).body["data"]["warehouse_items"][0]["current_stock"];
  // Two sales of 3 units take 6 from the item's first warehouse row.
  EXPECT_EQ(stockAfter.get<int64_t>(), stockBefore - 6);
}

TEST_F(ServerTest, CounterSideCallsAndWalkInFilter) {
  Api a = owner();
  auto items = a.get("master/items?per_page=300").body["data"]["data"];
  json item;
  for (const auto& it : items) {
    if (it["tax"]["rate"] == 5 && it["is_tax_inclusive"] == false && it["is_available_on_pos"] == true && item.is_null())
      item = it;
  }
  ASSERT_FALSE(item.is_null());
  // A walk-in has no customer id, only a name and phone. It pays in full: 315, the same total as
  // in PosTaxByPlaceOfSupply for this item, quantity and price.
  json walkin = {
      {"customer_id", nullptr},
      {"customer_name", "Asha"},
      {"customer_phone", "9800011122"},
      {"warehouse_id", 1},
      {"invoice_date", "2026-01-16"},
      {"payment_methods", json::array({{{"method", "CASH"}, {"amount", 315}}})},
      {"items", json::array({{{"item_id", item["id"]}, {"quantity", 3}, {"unit_price", 99.99}, {"tax_id", item["tax_id"]}}})}};
  ASSERT_EQ(a.post("sales/pos-invoices", walkin, {{"Idempotency-Key", "walkin-1"}}).status, 201);
  ASSERT_EQ(a.post("sales/pos-invoices", posSale(a), {{"Idempotency-Key", "registered-1"}}).status, 201);

  // Walk-ins are asked for as customer 0; they have no party.
  auto walkins = a.get("sales/pos-invoices?customer_ids=0&per_page=100").body["data"]["data"];
  ASSERT_FALSE(walkins.empty());
  for (const auto& r : walkins) EXPECT_TRUE(r["customer_id"].is_null()) << r.dump();
  // Asking for walk-ins and the registered customer together must give more rows than walk-ins
  // alone, because the registered sale above is included.
  auto both = a.get("sales/pos-invoices?customer_ids=0," + posSale(a)["customer_id"].dump() + "&per_page=100");
  EXPECT_GT(both.body["data"]["total"].get<int64_t>(), static_cast<int64_t>(walkins.size()));

  // The phone lookup counts walk-in sales made under that number and lists the names used. It
  // expects exactly one, so no other test uses this phone.
  auto history = a.get("master/parties/phone-info?phone=9800011122").body["data"];
  EXPECT_EQ(history["walkin_count"], 1);
  EXPECT_EQ(history["walkin_names"], json::array({"Asha"}));

  std::string code = item["barcode"].get<std::string>();
  // The code is sent with a space on each side (%20). The lookup must still find the item by
  // barcode, and it finds it by SKU too. An unknown code gives 404.
  EXPECT_EQ(a.get("master/items/lookup?code=%20" + code + "%20").body["data"]["id"], item["id"]);
  EXPECT_EQ(a.get("master/items/lookup?code=" + item["sku"].get<std::string>()).body["data"]["id"], item["id"]);
  EXPECT_EQ(a.get("master/items/lookup?code=NO-SUCH-CODE").status, 404);

  // The warehouse stock list and the item's own record must report the same current stock for
  // warehouse 1.
  auto stock = a.get("master/inventory/warehouse-items/warehouses/1").body["data"]["warehouse_items"];
  auto record = a.get("master/items/" + item["id"].dump()).body["data"]["warehouse_items"];
  json shown, held;
  for (const auto& r : stock)
    if (r["item_id"] == item["id"]) shown = r["current_stock"];
  for (const auto& r : record)
    if (r["warehouse_id"] == 1) held = r["current_stock"];
  EXPECT_EQ(shown, held);

  // For the owner, the sales schedule is reported as not enforced and as bypassable.
  auto context = a.get("sales/pos/context").body["data"];
  EXPECT_EQ(context["schedule"]["enforced"], false);
  EXPECT_EQ(context["schedule"]["can_bypass"], true);
}

// The seed leaves at least one draft sale. Converting it produces an invoice with the draft's bill
// amount.
TEST_F(ServerTest, SeededUninvoicedSaleConvertsToOneInvoice) {
  Api a = owner();
  auto drafts = a.get("sales/pos-invoices/drafts").body["data"];
  ASSERT_FALSE(drafts.empty());
  auto id = drafts[0]["id"].dump();
  auto converted = a.post("sales/pos-invoices/" + id + "/convert", json::object());
  ASSERT_EQ(converted.status, 200) << converted.raw;
  EXPECT_EQ(converted.body["data"]["bill_amount"], drafts[0]["bill_amount"]);
  // Once converted, the sale is no longer found under the convert route, so a second attempt gives
  // 404.
  EXPECT_EQ(a.post("sales/pos-invoices/" + id + "/convert", json::object()).status, 404);
}

// Errors are keyed by dotted paths with zero-based line indexes. For example, a bad item on the
// second line is reported under items.1.item_id.
TEST_F(ServerTest, ValidationNamesTheFieldPath) {
  Api a = owner();
  json good = posSale(a);
  struct Case {
    const char* name;
    std::function<void(json&)> spoil;
    const char* field;
  };
  const Case cases[] = {
      {"zero quantity", [](json& b) { b["items"][0]["quantity"] = 0; }, "items.0.quantity"},
      {"unknown item on line 2",
       [](json& b) {
         b["items"].push_back({{"item_id", 999999}, {"quantity", 1}, {"unit_price", 1}});
       },
       "items.1.item_id"},
      {"negative price", [](json& b) { b["items"][0]["unit_price"] = -1; }, "items.0.unit_price"},
      {"no warehouse", [](json& b) { b.erase("warehouse_id"); }, "warehouse_id"},
      {"bad date", [](json& b) { b["invoice_date"] = "15/01/2026"; }, "invoice_date"},
      {"walk-in not paid in full", [](json& b) { b["customer_id"] = nullptr; }, "payment_methods"},
      {"paid more than the bill",
       [](json& b) {
         // The payment is far above the bill.
         b["payment_methods"] = {{{"method", "CASH"}, {"amount", 1e6}}};
       },
       "payment_methods"},
      {"no lines", [](json& b) { b["items"] = json::array(); }, "items"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json body = good;
    c.spoil(body);
    // Each case posts under its own key, so one refusal cannot be answered as a replay of another.
    auto r = a.post("sales/pos-invoices", body, {{"Idempotency-Key", std::string("invalid-") + c.name}});
    EXPECT_EQ(r.status, 422) << r.raw;
    EXPECT_TRUE(r.body["errors"].contains(c.field)) << r.raw;
    EXPECT_FALSE(r.body["message"].get<std::string>().empty());
  }
  // A refused body leaves its key free for the corrected sale.
  json bad = good;
  bad["items"][0]["quantity"] = 0;
  // A refused body does not hold its key: the corrected sale under the same key is booked with
  // 201.
  ASSERT_EQ(a.post("sales/pos-invoices", bad, {{"Idempotency-Key", "fix-me"}}).status, 422);
  EXPECT_EQ(a.post("sales/pos-invoices", good, {{"Idempotency-Key", "fix-me"}}).status, 201);
}

// An empty field means the body must be accepted with 201. Otherwise, the first error under that
// field must be exactly the given message. The cases sit just inside and just past each length
// limit: 255 characters passes and 256 is refused; 20 passes and 21 is refused.
TEST_F(ServerTest, SmallMastersValidateWithTheScreensTexts) {
  Api a = owner();
  const std::string name255(255, 'u');
  struct Case {
    const char* resource;
    json body;
    const char* field;  // empty: accepted
    const char* message;
  };
  const Case cases[] = {
      {"master/taxes", {{"name", "GST 100%"}, {"rate", 100}}, "", ""},
      {"master/taxes", {{"name", "GST odd"}, {"rate", 100.5}}, "rate", "Rate must be between 0 and 100"},
      {"master/taxes", {{"name", " "}, {"rate", 5}}, "name", "Name is required"},
      {"master/units", {{"name", name255}, {"symbol", std::string(20, 'S')}, {"uqc_code", "OTH"}}, "", ""},
      {"master/units", {{"name", name255 + "u"}}, "name", "Name must not exceed 255 characters"},
      {"master/units", {{"name", "Crate"}, {"symbol", std::string(21, 'S')}}, "symbol", "Symbol must not exceed 20 characters"},
      {"master/units", {{"name", "Crate"}, {"uqc_code", "ABCDEFGHIJK"}}, "uqc_code", "NIC code must not exceed 10 characters"},
      {"master/warehouses", {{"name", ""}, {"location", nullptr}}, "name", "Warehouse name is required"},
      {"master/price-categories", {{"name", ""}}, "name", "Price category name is required"},
      {"master/routes", {{"name", ""}}, "name", "Route name is required"},
      {"master/transporters", {{"name", ""}}, "name", "Transporter name is required"},
      {"master/transporters",
       {{"name", "Sea Freight"}, {"transport_mode", "Boat"}},
       "transport_mode",
       "Transport mode must be Road, Rail, Air or Ship"},
      {"master/item-categories", {{"name", ""}}, "name", "Category name is required"},
      {"master/item-companies", {{"name", ""}}, "name", "Company name is required"},
      {"master/variant-attributes", {{"name", ""}, {"values", {"Red"}}}, "name", "Attribute name is required"},
      {"master/variant-attributes", {{"name", "Finish"}, {"values", {" ", ""}}}, "values", "At least one value is required"},
      {"master/items", {{"name", name255}}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.resource) + " " + c.body.dump().substr(0, 60));
    auto r = a.post(c.resource, c.body);
    // Checks whether field is the empty string by looking at its first character.
    if (*c.field == 0) {
      EXPECT_EQ(r.status, 201) << r.raw;
      continue;
    }
    EXPECT_EQ(r.status, 422) << r.raw;
    EXPECT_EQ(r.body["errors"][c.field][0], c.message) << r.raw;
  }
}

TEST_F(ServerTest, SmallMastersActionsAndRefusedDeletions) {
  Api a = owner();
  // Returns the first row of the first page at the given path.
  auto first = [&](const std::string& path) { return a.get(path).body["data"]["data"][0]; };

  // Tax switch and the status filter that follows it.
  int64_t tax = a.post("master/taxes", {{"name", "GST 28% cess"}, {"rate", 28}}).body["data"]["id"];
  auto toggled = a.post("master/taxes/" + std::to_string(tax) + "/toggle-active", json::object());
  ASSERT_EQ(toggled.status, 200) << toggled.raw;
  EXPECT_EQ(toggled.body["data"]["is_active"], false);
  // The search term narrows the lists to this one tax. After the toggle it appears under inactive
  // and not under active.
  EXPECT_EQ(first("master/taxes?status=inactive&search=cess")["id"], tax);
  EXPECT_TRUE(a.get("master/taxes?status=active&search=cess").body["data"]["data"].empty());

  // Warehouse deactivate and activate.
  int64_t wh = a.post("master/warehouses", {{"name", "Overflow Shed"}, {"location", nullptr}}).body["data"]["id"];
  const std::string whPath = "master/warehouses/" + std::to_string(wh);
  EXPECT_EQ(a.post(whPath + "/deactivate", json::object()).body["data"]["is_active"], false);
  EXPECT_EQ(a.post(whPath + "/activate", json::object()).body["data"]["is_active"], true);

  // Exactly one point-of-sale default, by POST or PATCH.
  int64_t pc = a.post("master/price-categories", {{"name", "Distributor"}}).body["data"]["id"];
  auto defaults = [&] {
    std::vector<int64_t> ids;
    const json rows = a.get("master/price-categories?per_page=100").body["data"]["data"];
    for (const auto& row : rows)
      if (row.value("is_default", false)) ids.push_back(row["id"]);
    return ids;
  };
  // Remembers the current default category. at(0) throws if there is none.
  int64_t before = defaults().at(0);
  ASSERT_EQ(a.post("master/price-categories/" + std::to_string(pc) + "/set-default", json::object()).status, 200);
  // Making the new category the default leaves it as the only default.
  EXPECT_EQ(defaults(), std::vector<int64_t>{pc});
  auto keepDefault = a.call("DELETE", "master/price-categories/" + std::to_string(pc));
  // The category that is now the default cannot be deleted.
  EXPECT_EQ(keepDefault.status, 422);
  EXPECT_EQ(keepDefault.body["message"], "The point-of-sale default price category cannot be deleted.");
  // The PATCH form of set-default works too and puts the old default back.
  ASSERT_EQ(a.call("PATCH", "master/price-categories/" + std::to_string(before) + "/set-default", json::object()).status, 200);
  EXPECT_EQ(defaults(), std::vector<int64_t>{before});

  // Suggestions and options.
  auto units = a.get("master/system-units").body["data"];
  EXPECT_TRUE(std::any_of(units.begin(), units.end(), [](const json& u) { return u["uqc_code"] == "PCS"; }));
  Api cashier = api();
  cashier.signIn("cashier@demo.test");
  // A cashier can read the attribute options but gets 403 when trying to create an attribute.
  auto options = cashier.get("master/variant-attributes/options");
  ASSERT_EQ(options.status, 200) << options.raw;
  EXPECT_EQ(options.body["data"][0]["name"], "Colour");
  EXPECT_EQ(cashier.post("master/variant-attributes", {{"name", "Fit"}, {"values", {"Slim"}}}).status, 403);

  // Deleting what items or stock still use is refused with the reason; an unused master goes.
  json item = first("master/items?per_page=1");
  struct Refusal {
    std::string path;
    const char* message;
  };
  const Refusal refusals[] = {
      {"master/taxes/" + item["tax_id"].dump(), "This tax is used by items and cannot be deleted."},
      {"master/units/" + item["base_unit_id"].dump(), "This unit is used by items and cannot be deleted."},
      {"master/item-categories/" + item["item_category_id"].dump(), "This category is used by items and cannot be deleted."},
      {"master/warehouses/" + item["warehouse_items"][0]["warehouse_id"].dump(),
       "This warehouse holds stock and cannot be deleted."},
      {"master/price-categories/" + std::to_string(before), "System categories cannot be edited or deleted"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.path);
    auto d = a.call("DELETE", r.path);
    EXPECT_EQ(d.status, 422) << d.raw;
    EXPECT_EQ(d.body["message"], r.message);
    // A refused deletion leaves deleted_at null.
    EXPECT_EQ(a.get(r.path).body["data"]["deleted_at"], nullptr);
  }
  // The seeded default category refuses renaming with the same message it gives for deletion.
  EXPECT_EQ(a.call("PUT", "master/price-categories/" + std::to_string(before), {{"name", "Renamed"}}).body["message"],
            "System categories cannot be edited or deleted");
  // The tax made above and the warehouse created above are not used by any item or stock, so both
  // can be deleted.
  EXPECT_EQ(a.call("DELETE", "master/taxes/" + std::to_string(tax)).status, 200);
  EXPECT_EQ(a.call("DELETE", whPath).status, 200);
}

TEST_F(ServerTest, ItemCategoryImageTakesTheCategoryPermission) {
  Api a = owner();
  int64_t id = a.post("master/item-categories", {{"name", "Snacks"}}).body["data"]["id"];
  Api cashier = api();
  cashier.signIn("cashier@demo.test");
  // The length is given explicitly so that the zero bytes inside the literal are kept; a plain C
  // string would stop at the first one.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR-category", 25);
  // Sends the content as a multipart "image" field with the caller's tenant and token. It returns
  // status 0 and a null JSON value if no response arrives.
  auto upload = [&](const Api& who, const std::string& content) {
    httplib::Client cli("127.0.0.1", server_->port);
    httplib::Headers h = {{"X-Tenant-ID", who.tenant}, {"Authorization", "Bearer " + who.token}};
    httplib::MultipartFormDataItems items = {{"image", content, "tile.png", "image/png"}};
    auto r = cli.Post(("/api/master/item-categories/" + std::to_string(id) + "/image").c_str(), h, items);
    // Parsing with exceptions off turns a body that is not JSON into a discarded value instead of
    // throwing.
    return r ? std::make_pair(r->status, json::parse(r->body, nullptr, false)) : std::make_pair(0, json());
  };
  // The cashier lacks the category permission and gets 403.
  EXPECT_EQ(upload(cashier, png).first, 403);
  // Content that does not begin with PNG bytes is refused under "image".
  auto [bad, refused] = upload(a, "GIF89a-not-accepted");
  EXPECT_EQ(bad, 422);
  EXPECT_TRUE(refused["errors"].contains("image")) << refused.dump();
  auto [status, body] = upload(a, png);
  ASSERT_EQ(status, 200) << body.dump();
  const std::string url = body["data"]["image_path"].get<std::string>();
  EXPECT_EQ(url.substr(url.size() - 4), ".png");
  // The image path stored on the category is the same one the upload returned.
  EXPECT_EQ(a.get("master/item-categories/" + std::to_string(id)).body["data"]["image_path"], url);
}

TEST_F(ServerTest, RefreshRotatesTokens) {
  Api a = api();
  json session = a.signIn("cashier@demo.test");
  std::string oldRefresh = session["refresh_token"];
  std::string oldAccess = session["token"];
  // A refresh returns a new access token and a new refresh token.
  auto r = a.post("auth/refresh", {{"refresh_token", oldRefresh}});
  ASSERT_EQ(r.status, 200) << r.raw;
  std::string newAccess = r.body["data"]["token"];
  EXPECT_NE(newAccess, oldAccess);
  EXPECT_NE(r.body["data"]["refresh_token"], oldRefresh);
  // Both old tokens stop working: the old refresh token is refused with 401, and the old access
  // token is refused below.
  EXPECT_EQ(a.post("auth/refresh", {{"refresh_token", oldRefresh}}).status, 401);
  a.token = oldAccess;
  EXPECT_EQ(a.get("auth/me").status, 401);
  a.token = newAccess;
  auto me = a.get("auth/me");
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.body["data"]["app_timezone"], "Asia/Kolkata");
  EXPECT_EQ(me.body["data"]["user"]["permissions"]["pos.create"], true);
  // Permissions the role lacks are absent from the map, not sent as false.
  EXPECT_FALSE(me.body["data"]["user"]["permissions"].contains("admin.settings"));
  // The cashier's permissions are enforced, not only shown.
  EXPECT_EQ(a.call("PUT", "admin/settings/company", {{"name", "Hijack"}}).status, 403);
}

TEST_F(ServerTest, TenantIsolation) {
  Api second = api();
  // A phone number written with a space matches accounts in two companies.
  auto lookup = second.post("auth/lookup-identity", {{"identifier", "98765 43210"}}).body["data"]["matches"];
  ASSERT_EQ(lookup.size(), 2U);
  // Enough to choose a company and a way in; no user number, no full name.
  EXPECT_EQ(lookup[0], json({{"tenant_id", 1},
                             {"business_name", "Demo Traders"},
                             {"user_name", "Demo O."},
                             {"has_password", true},
                             {"preferred_otp_channel", "email"},
                             {"otp_channels", {"sms", "whatsapp", "email"}}}));
  // Signing in with that phone number alone asks the caller to choose a company.
  auto choose = second.post("login", {{"email", "9876543210"}, {"password", kPassword}});
  EXPECT_EQ(choose.body["data"]["requires_tenant"], true);
  second.signIn("9876543210", 2);
  EXPECT_EQ(second.tenant, "2");
  Api one = owner();
  auto theirs = one.get("master/parties?per_page=1000").body["data"]["data"];
  std::set<int64_t> tenantOneIds;
  for (const auto& p : theirs) tenantOneIds.insert(p["id"].get<int64_t>());

  auto mine = second.get("master/parties?per_page=1000").body["data"]["data"];
  ASSERT_FALSE(mine.empty());
  for (const auto& p : mine) EXPECT_EQ(tenantOneIds.count(p["id"].get<int64_t>()), 0U);
  // Tenant two cannot open a tenant-one party by its id; it gets 404.
  EXPECT_EQ(second.get("master/parties/" + std::to_string(*tenantOneIds.begin())).status, 404);
  // Swapping the tenant header to 1 while using tenant two's token is refused with
  // tenant_mismatch.
  second.tenant = "1";
  auto refused = second.get("master/parties");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body["code"], "tenant_mismatch");
}

TEST_F(ServerTest, SignInHoursAreEnforced) {
  Api control = api();
  // Adds 330 minutes to UTC, giving the +05:30 wall clock of the Asia/Kolkata zone that auth/me
  // reports.
  auto localSeconds = [] {
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return now + 330LL * 60;
  };
  auto shiftTo = [&](int hour) {
    int64_t local = localSeconds();
    // Finds the start of today's local day and adds the wanted hour. The difference becomes the
    // clock offset. For example, at 14:20 local, shifting to 10:00 sets an offset of -15600
    // seconds.
    int64_t target = local / 86400 * 86400 + static_cast<int64_t>(hour) * 3600;
    ASSERT_EQ(control.post("__faults", {{"clock_offset_seconds", target - local}}).status, 200);
  };
  // Tokens must outlive the clock jumps, so that only the sign-in window can refuse.
  ASSERT_EQ(control.post("__faults", {{"access_ttl_seconds", 3 * 86400}}).status, 200);
  // At 10:00 the evening user can sign in and use the session.
  shiftTo(10);
  Api evening = api();
  evening.signIn("evening@demo.test");
  EXPECT_EQ(evening.get("auth/me").status, 200);
  shiftTo(20);
  // At 20:00, both the session already held and a fresh sign-in are refused with
  // login_hours_restricted.
  for (const auto& r : {evening.get("auth/me"), api().post("login", {{"email", "evening@demo.test"}, {"password", kPassword}})}) {
    EXPECT_EQ(r.status, 401) << r.raw;
    EXPECT_EQ(r.body["code"], "login_hours_restricted");
  }
  EXPECT_EQ(owner().get("auth/me").status, 200);  // the owner has no window
  control.post("__faults", {{"reset", true}});
}

// Maintenance answers 503, and an outage answers with its chosen status. A fail rule hits the
// given number of calls on a path and then stops. drop_next leaves the next call without a usable
// answer.
TEST_F(ServerTest, FaultControlsAndCors) {
  Api a = api();
  ASSERT_EQ(a.post("__faults", {{"maintenance", true}}).status, 200);
  EXPECT_EQ(a.get("health").status, 503);
  EXPECT_EQ(a.post("__faults", {{"maintenance", false}, {"outage", 504}}).status, 200);
  EXPECT_EQ(a.get("health").status, 504);
  a.post("__faults", {{"outage", 0}, {"fail", {{"path", "health"}, {"count", 1}, {"status", 502}}}});
  EXPECT_EQ(a.get("health").status, 502);
  EXPECT_EQ(a.get("health").status, 200);
  a.post("__faults", {{"drop_next", 1}});
  EXPECT_NE(a.get("health").status, 200);  // no usable answer
  EXPECT_EQ(a.get("health").status, 200);

  httplib::Client cli("127.0.0.1", server_->port);
  // The preflight from the app's own scheme gets 204 with the origin echoed back. The allowed
  // headers must include each one the client sends.
  auto pre = cli.Options("/api/sales/pos-invoices", {{"Origin", "tulvar://app"},
                                                     {"Access-Control-Request-Method", "POST"},
                                                     {"Access-Control-Request-Headers", "idempotency-key,x-tenant-id"}});
  ASSERT_TRUE(pre);
  EXPECT_EQ(pre->status, 204);
  EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Origin"), "tulvar://app");
  for (const char* h : {"Authorization", "X-Tenant-ID", "Idempotency-Key", "X-CSRF-TOKEN", "Content-Type"}) {
    EXPECT_NE(pre->get_header_value("Access-Control-Allow-Headers").find(h), std::string::npos) << h;
  }
  auto health = cli.Get("/api/health", {{"Origin", "http://localhost:5173"}});
  // Ordinary answers expose these two headers to browser code.
  EXPECT_EQ(health->get_header_value("Access-Control-Expose-Headers"), "Content-Disposition, Retry-After");
}

TEST_F(ServerTest, MediaUploadStoresTheImageAndServesItBack) {
  Api a = owner();
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR-rest-of-a-logo", 29);
  // An empty token sends no Authorization header, which is the unsigned case checked below.
  auto upload = [&](const std::string& content, const std::string& filename, const std::string& type, const std::string& token) {
    httplib::Client cli("127.0.0.1", server_->port);
    httplib::Headers h = {{"X-Tenant-ID", a.tenant}};
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    httplib::MultipartFormDataItems items = {
        {"image", content, filename, type}, {"title", "Company logo", "", ""}, {"tags[]", "logo", "", ""}};
    auto r = cli.Post("/api/master/media", h, items);
    return r ? std::make_pair(r->status, json::parse(r->body, nullptr, false)) : std::make_pair(0, json());
  };

  // The file's own bytes decide its kind: a "PNG" name on a text file is refused, and an image
  // named like a path is stored under the server's name.
  auto [status, body] = upload(png, "../../logo.exe", "application/octet-stream", a.token);
  ASSERT_EQ(status, 201) << body.dump();
  // Only one size is checked: the thumbnail URL equals the large one.
  const std::string url = body["data"]["urls"]["lg"].get<std::string>();
  EXPECT_EQ(body["data"]["urls"]["thumb"], url);
  EXPECT_EQ(body["data"]["tags"], json::array({"logo"}));
  // Stored files are served under this server's address and the tenant's own media folder.
  const std::string prefix = "http://127.0.0.1:" + std::to_string(server_->port) + "/storage/media/" + a.tenant + "/";
  ASSERT_EQ(url.rfind(prefix, 0), 0U) << url;
  EXPECT_EQ(url.find(".."), std::string::npos);
  EXPECT_EQ(url.substr(url.size() - 4), ".png");
  httplib::Client cli("127.0.0.1", server_->port);
  // Fetches the file back by its path from /storage/ onward. It must be the same bytes, labelled
  // as a PNG.
  auto served = cli.Get(url.substr(url.find("/storage/")).c_str());
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(served->body, png);
  EXPECT_EQ(served->get_header_value("Content-Type"), "image/png");

  struct Case {
    std::string content, filename, token;
    int status;
    const char* field;
  };
  // SVG text under a PNG name and an empty file are both refused under "image". A missing token
  // gives 401 with no field to check.
  for (const Case& c : std::vector<Case>{{"<svg onload=alert(1)>", "logo.png", a.token, 422, "image"},
                                         {"", "logo.png", a.token, 422, "image"},
                                         {png, "logo.png", "", 401, nullptr}}) {
    auto [st, b] = upload(c.content, c.filename, "image/png", c.token);
    EXPECT_EQ(st, c.status) << c.content;
    if (c.field) {
      EXPECT_TRUE(b["errors"].contains(c.field)) << b.dump();
    }
  }
}

// Sends a body as it is, not as JSON the test built.
Answer postRaw(int port, const std::string& path, const std::string& body, httplib::Headers headers = {}) {
  httplib::Client cli("127.0.0.1", port);
  cli.set_read_timeout(60, 0);
  // The path is placed under /api/ and the body goes out exactly as given, so a body the JSON
  // library would not build can be sent.
  auto r = cli.Post(("/api/" + path).c_str(), headers, body, "application/json");
  Answer a;
  // When no response arrives, status keeps the Answer default and raw holds the transport error
  // text.
  if (!r) {
    a.raw = httplib::to_string(r.error());
    return a;
  }
  a.status = r->status;
  a.raw = r->body;
  // Parsing with exceptions off means a body that is not JSON does not throw here.
  a.body = json::parse(r->body, nullptr, false);
  return a;
}

TEST_F(ServerTest, DeeplyNestedBodiesAreRefusedAndTheServerStaysUp) {
  Api a = owner();
  // Opens 200,000 nested arrays, 400,000 bytes in all.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  struct Case {
    const char* path;
    httplib::Headers headers;
  };
  // The cases cover two routes that need no sign-in and one that does. Each must be refused with
  // 400 and body_too_deep.
  for (const Case& c : {Case{"login", {}},
                        Case{"sales/pos-invoices",
                             {{"Authorization", "Bearer " + a.token}, {"X-Tenant-ID", a.tenant}, {"Idempotency-Key", "deep-1"}}},
                        Case{"auth/lookup-identity", {}}}) {
    SCOPED_TRACE(c.path);
    auto r = postRaw(server_->port, c.path, deep, c.headers);
    EXPECT_EQ(r.status, 400) << r.raw.substr(0, 200);
    EXPECT_EQ(r.body.value("code", ""), "body_too_deep");
  }
  // The server still answers after the deep bodies.
  EXPECT_EQ(a.get("health").status, 200);
  // Ordinary nesting is untouched: a sale's lines sit three levels down.
  EXPECT_EQ(a.post("sales/pos-invoices", posSale(a), {{"Idempotency-Key", "shallow-1"}}).status, 201);
}

// Each value has the wrong JSON type for its setting and must be refused with 422 under that
// field.
TEST_F(ServerTest, SettingsRefuseValuesOfTheWrongType) {
  Api a = owner();
  struct Case {
    const char* group;
    json body;
    const char* field;
  };
  const Case cases[] = {
      {"company", {{"tax_enabled", "true"}}, "tax_enabled"},
      {"company", {{"name", 5}}, "name"},
      {"company", {{"state_code", json::array({"27"})}}, "state_code"},
      {"sales", {{"eway_bill_threshold", "50000"}}, "eway_bill_threshold"},
      {"pos", {{"shift_mode", 1}}, "shift_mode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.group) + " " + c.body.dump());
    auto r = a.call("PUT", std::string("admin/settings/") + c.group, c.body);
    EXPECT_EQ(r.status, 422) << r.raw;
    EXPECT_TRUE(r.body["errors"].contains(c.field)) << r.raw;
  }
  auto company = a.get("admin/settings/company").body["data"];
  // The refused updates left the stored values as they were.
  EXPECT_EQ(company["tax_enabled"], true);
  EXPECT_TRUE(company["name"].is_string());
  EXPECT_EQ(a.get("admin/settings/sales").body["data"]["eway_bill_threshold"], 50000);
  // Sales still work, which a stored "true" text made impossible.
  EXPECT_EQ(a.post("sales/pos-invoices", posSale(a), {{"Idempotency-Key", "typed-settings-1"}}).status, 201);
  // A fractional threshold is accepted, then 50000 is put back so later tests see the seeded
  // value.
  EXPECT_EQ(a.call("PUT", "admin/settings/sales", {{"eway_bill_threshold", 75000.5}}).status, 200);
  EXPECT_EQ(a.call("PUT", "admin/settings/sales", {{"eway_bill_threshold", 50000}}).status, 200);
}

TEST_F(ServerTest, DatesMustBeCalendarDays) {
  Api a = owner();
  // February 31, February 29 in 2025 (not a leap year), April 31 and month 13 are all refused.
  for (const char* date : {"2025-02-31", "2025-02-29", "2026-04-31", "2026-13-01"}) {
    SCOPED_TRACE(date);
    json sale = posSale(a);
    sale["invoice_date"] = date;
    auto r = a.post("sales/pos-invoices", sale, {{"Idempotency-Key", std::string("bad-date-") + date}});
    EXPECT_EQ(r.status, 422) << r.raw;
    EXPECT_TRUE(r.body["errors"].contains("invoice_date")) << r.raw;
    // The same dates are also refused in list filters and in the bulk print search.
    EXPECT_EQ(a.get(std::string("sales/invoices?date_from=") + date).status, 422);
    // %20 is the space between the date and the time.
    EXPECT_EQ(a.get(std::string("sales/invoices?updated_since=") + date + "%2000:00:00").status, 422);
    auto bulk = a.post("print/bulk/search", {{"types", {"invoice"}}, {"date_to", date}});
    EXPECT_EQ(bulk.status, 422) << bulk.raw;
  }
  // 2024 is a leap year, so its February 29 passes.
  EXPECT_EQ(a.get("sales/invoices?date_from=2024-02-29").status, 200);
}

// Guessing passwords or codes, or mailing someone codes and links, stops at a limit; other people
// (and the same person after the wait) are not affected.
TEST_F(ServerTest, LivePreviewOpensWithATicketNotTheAccessToken) {
  Api control = api();
  Api a = owner();
  auto issued = a.post("print-preview/ticket", json::object());
  ASSERT_EQ(issued.status, 200) << issued.raw;
  const std::string ticket = issued.body["data"]["ticket"];
  // A ticket is 64 characters long. It can be used more than once, and the access token is not
  // accepted in its place.
  EXPECT_EQ(ticket.size(), 64U);
  httplib::Client cli("127.0.0.1", server_->port);
  auto page = [&](const std::string& query) {
    auto r = cli.Get(("/print-preview/live?type=invoice&" + query).c_str());
    return r ? r->status : 0;
  };
  EXPECT_EQ(page("ticket=" + ticket), 200);
  EXPECT_EQ(page("ticket=" + ticket), 200);  // the frame may load it again
  EXPECT_EQ(page("_token=" + a.token), 401);
  EXPECT_EQ(page("ticket=" + a.token), 401);
  Api cashier = api();
  cashier.signIn("cashier@demo.test");
  // The cashier is not allowed a ticket.
  EXPECT_EQ(cashier.post("print-preview/ticket", json::object()).status, 403);

  // It dies with its session and after ten minutes.
  Api other = owner();
  const std::string second = other.post("print-preview/ticket", json::object()).body["data"]["ticket"];
  // Logging out ends that session's ticket at once.
  ASSERT_EQ(other.post("auth/logout", json::object()).status, 200);
  EXPECT_EQ(page("ticket=" + second), 401);
  // 601 seconds is just past ten minutes, which expires the first ticket.
  ASSERT_EQ(control.post("__faults", {{"clock_offset_seconds", 601}}).status, 200);
  EXPECT_EQ(page("ticket=" + ticket), 401);
  control.post("__faults", {{"reset", true}});
}

TEST_F(ServerTest, BankDetailsOnlyForThoseWhoEditThem) {
  Api a = owner();
  // Stores an invoice bank account number for the owner to see.
  ASSERT_EQ(a.call("PUT", "document-settings/invoice", {{"terms", json::array()}, {"bank_account_no", "9988776655"}}).status,
            200);
  Api cashier = api();
  cashier.signIn("cashier@demo.test");
  struct Case {
    const char* path;
    const char* secret;
  };
  // For each path, the owner's answer contains the account number. The cashier still gets 200, but
  // without it.
  for (const Case& c : {Case{"print-settings", "50200012345678"}, Case{"document-settings/invoice", "9988776655"}}) {
    SCOPED_TRACE(c.path);
    EXPECT_NE(a.get(c.path).raw.find(c.secret), std::string::npos);
    auto theirs = cashier.get(c.path);
    EXPECT_EQ(theirs.status, 200);
    EXPECT_EQ(theirs.raw.find(c.secret), std::string::npos) << theirs.raw.substr(0, 300);
  }
}

TEST(ServerThrottle, AttemptLimitsPerIdentifierAndAddress) {
  // A separate server with small limits, each as a count per 600 seconds. These are kept by
  // identifier or by address, for sign-in, codes, resets and lookups.
  ServerProcess server({"--demo-password", kPassword, "--faults", "--limit", "signin-identifier=3/600", "--limit",
                        "signin-address=6/600", "--limit", "otp-identifier=2/600", "--limit", "reset-identifier=2/600", "--limit",
                        "lookup-address=3/600"});
  Api a(server.port);
  auto signIn = [&](const std::string& email, const std::string& password) {
    return a.post("login", {{"email", email}, {"password", password}});
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(signIn("owner@demo.test", "wrong-password").status, 401);
  // A different letter case still counts as the same identifier. It is refused even with the right
  // password.
  auto refused = signIn("Owner@Demo.test", kPassword);  // the right password, same identifier
  EXPECT_EQ(refused.status, 429) << refused.raw;
  EXPECT_EQ(refused.body["code"], "too_many_attempts");
  EXPECT_EQ(refused.body["message"], "Too many failed sign-in attempts. Please wait 10 minutes and try again.");
  EXPECT_EQ(signIn("cashier@demo.test", kPassword).status, 200);  // another identifier

  for (int i = 0; i < 3; ++i) EXPECT_EQ(signIn("cashier@demo.test", "wrong-password").status, 401);
  // The owner's three failures and the cashier's three make six from this address. That refuses
  // even a third user with the right password.
  EXPECT_EQ(signIn("evening@demo.test", kPassword).status, 429);  // six failures from this address

  auto otp = [&] { return a.post("auth/send-otp", {{"identifier", "owner@demo.test"}, {"channel", "email"}, {"tenant_id", 1}}); };
  EXPECT_EQ(otp().status, 200);
  EXPECT_EQ(otp().status, 200);
  auto third = otp();
  EXPECT_EQ(third.status, 429);
  EXPECT_EQ(third.body["message"], "Too many codes requested. Please wait 10 minutes and try again.");

  for (const char* email : {"owner@demo.test", "nobody@demo.test"}) {
    SCOPED_TRACE(email);
    auto forgot = [&] { return a.post("marketing/users/password/forgot", {{"email", email}}); };
    EXPECT_EQ(forgot().status, 200);
    EXPECT_EQ(forgot().status, 200);
    // Only two requests pass per identifier, whether or not the account exists.
    EXPECT_EQ(forgot().status, 429);  // the same whether or not the account exists
  }

  // Only lookups that find nothing count. After three misses, even a lookup that would match is
  // refused.
  EXPECT_EQ(a.post("auth/lookup-identity", {{"identifier", "owner@demo.test"}}).status, 200);  // found: not counted
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.post("auth/lookup-identity", {{"identifier", "guess" + std::to_string(i) + "@demo.test"}}).status, 200);
  }
  EXPECT_EQ(a.post("auth/lookup-identity", {{"identifier", "owner@demo.test"}}).status, 429);

  // Moving the clock 601 seconds past the 600-second window lifts the sign-in and code limits.
  ASSERT_EQ(a.post("__faults", {{"clock_offset_seconds", 601}}).status, 200);
  EXPECT_EQ(signIn("owner@demo.test", kPassword).status, 200);
  EXPECT_EQ(otp().status, 200);
}

TEST(ServerWithoutFaults, ControlsAreAbsent) {
  // Without --faults, and with no seed data, the fault and dev routes are absent (404), while
  // health still answers.
  ServerProcess plain({"--seed", "none"});
  Api a(plain.port);
  EXPECT_EQ(a.post("__faults", {{"maintenance", true}}).status, 404);
  EXPECT_EQ(a.get("__dev/outbox").status, 404);
  EXPECT_EQ(a.get("health").status, 200);
}

}  // namespace
