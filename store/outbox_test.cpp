/*
 * Exercises the outbox functions against a store unlocked for tenant 3 in a temporary directory,
 * with an in-memory vault holding the key. The fixture's helpers open a connection through
 * StoreState for each call and pass the results through must, so any error fails the test. The
 * cases cover capture order across a failure and an edit, row shape and status filtering, refusals
 * for synced, unknown and other-tenant sales, and null for an unreadable payload. They also cover
 * the claim lock and version-guarded marks, and opening a file whose table predates the version
 * columns.
 */
#include "store/outbox.h"

#include "store/keys.h"
#include "store/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tulvar::store {
namespace {

using testing::must;

constexpr std::int64_t kTenant = 3;

class OutboxTest : public ::testing::Test {
 protected:
  // Every test starts from a freshly unlocked store; a failed unlock stops it before any outbox
  // call.
  void SetUp() override { ASSERT_TRUE(state_.unlock({.tenantId = kTenant, .defaultDir = dir_.path()}, vault_).ok()); }

  Status run(const std::function<Status(sql::Database&)>& work) { return state_.withConnection<Unit>(work); }

  // Each sale's idempotency key is "key-" plus its local id, which later checks rely on.
  void enqueue(const std::string& localId, const Json& payload, std::int64_t tenant = kTenant) {
    must(run([&](sql::Database& db) { return saleEnqueue(db, tenant, localId, "key-" + localId, payload); }));
  }

  Json list(const std::optional<std::vector<std::string>>& statuses, std::int64_t tenant = kTenant) {
    return must(state_.withConnection<Json>([&](sql::Database& db) { return saleList(db, tenant, statuses); }));
  }

  static std::vector<std::string> localIds(const Json& rows) {
    std::vector<std::string> out;
    for (const Json& r : rows) out.push_back(r["localId"].get<std::string>());
    return out;
  }

  testing::TempDir dir_;
  testing::MemoryVault vault_;
  StoreState state_;
};

TEST_F(OutboxTest, FailedAndEditedSaleKeepsItsPlace) {
  enqueue("a", {{"n", 1}});
  enqueue("b", {{"n", 2}});
  enqueue("c", {{"n", 3}});
  EXPECT_EQ(localIds(list(std::vector<std::string>{"pending"})), (std::vector<std::string>{"a", "b", "c"}));

  must(run([](sql::Database& db) { return saleMarkFailed(db, kTenant, "b", "Stock is short"); }));
  EXPECT_EQ(localIds(list(std::vector<std::string>{"pending"})), (std::vector<std::string>{"a", "c"}));
  // "refunded" is not a known status and is dropped, so only the failed sale comes back.
  const Json failed = list(std::vector<std::string>{"failed", "refunded"});
  ASSERT_EQ(failed.size(), 1U);
  EXPECT_EQ(failed[0]["error"], "Stock is short");

  // Editing the failed sale returns it to pending, with the new body, no error and its original
  // key.
  must(run([](sql::Database& db) { return saleUpdate(db, kTenant, "b", Json{{"n", 22}}); }));
  const Json pending = list(std::vector<std::string>{"pending"});
  EXPECT_EQ(localIds(pending), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(pending[1]["payload"], (Json{{"n", 22}}));
  EXPECT_EQ(pending[1]["error"], nullptr);
  EXPECT_EQ(pending[1]["idempotencyKey"], "key-b");

  const Json counts = must(state_.withConnection<Json>([](sql::Database& db) { return saleCounts(db, kTenant); }));
  // Three pending and none failed, keyed in the order saleCounts inserts them.
  EXPECT_EQ(counts.dump(), R"({"pending":3,"failed":0})");
}

TEST_F(OutboxTest, RowShapeAndStatusFilters) {
  enqueue("s1", {{"invoice", {{"total", 10.5}}}, {"slip", nullptr}});
  enqueue("s2", "text payload");
  enqueue("s3", nullptr);
  // This sale belongs to tenant 4; it must not show up in any of tenant 3's lists.
  enqueue("other-tenant", 1, kTenant + 1);
  must(run([](sql::Database& db) { return saleMarkSynced(db, kTenant, "s1", std::string("INV-0042")); }));
  must(run([](sql::Database& db) { return saleMarkFailed(db, kTenant, "s2", "refused"); }));

  const Json all = list(std::nullopt);
  ASSERT_EQ(all.size(), 3U);
  std::vector<std::string> keys;
  // The key order mirrors the insertion order in readRow.
  for (const auto& item : all[0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"localId", "idempotencyKey", "payload", "status", "error", "serverInvoiceId",
                                            "createdAt", "version", "inFlight"}));
  EXPECT_EQ(all[0]["status"], "synced");
  EXPECT_EQ(all[0]["serverInvoiceId"], "INV-0042");
  EXPECT_EQ(all[0]["payload"], (Json{{"invoice", {{"total", 10.5}}}, {"slip", nullptr}}));
  EXPECT_EQ(all[1]["payload"], "text payload");
  EXPECT_EQ(all[2]["payload"], nullptr);
  // SQLite's datetime('now'): "YYYY-MM-DD HH:MM:SS", UTC.
  EXPECT_EQ(all[0]["createdAt"].get<std::string>().size(), 19U);

  struct Case {
    std::optional<std::vector<std::string>> statuses;
    std::vector<std::string> expected;
  };
  // An empty list and lists of only unknown, differently cased or quote-laden texts all return
  // nothing. A repeated status is matched once.
  const std::vector<Case> cases = {
      {std::nullopt, {"s1", "s2", "s3"}},
      {std::vector<std::string>{}, {}},
      {std::vector<std::string>{"nonsense", "PENDING", "pending' OR '1'='1"}, {}},
      {std::vector<std::string>{"synced", "pending", "synced"}, {"s1", "s3"}},
      {std::vector<std::string>{"failed"}, {"s2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(localIds(list(c.statuses)), c.expected);
  EXPECT_EQ(localIds(list(std::nullopt, kTenant + 1)), std::vector<std::string>{"other-tenant"});
}

TEST_F(OutboxTest, SyncedSalesAreFinalAndUnknownOnesRefused) {
  enqueue("done", {{"v", 1}});
  // The duplicate keeps the first payload; the check after the refusals confirms it.
  enqueue("done", {{"v", 2}});  // duplicate: ignored
  // No invoice id is given, so serverInvoiceId stays null.
  must(run([](sql::Database& db) { return saleMarkSynced(db, kTenant, "done", std::nullopt); }));

  struct Case {
    const char* name;
    std::function<Status(sql::Database&)> call;
  };
  // None of these sales is in flight, so each refusal carries the not-found message rather than
  // the in-flight one.
  const std::vector<Case> refused = {
      {"update synced",
       [](sql::Database& db) {
         return saleUpdate(db, kTenant, "done", Json{{"v", 3}});
       }},
      {"delete synced", [](sql::Database& db) { return saleDelete(db, kTenant, "done"); }},
      {"update unknown", [](sql::Database& db) { return saleUpdate(db, kTenant, "nope", Json{}); }},
      {"delete other tenant", [](sql::Database& db) { return saleDelete(db, kTenant + 1, "done"); }},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    auto status = run(c.call);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Sale not found or already invoiced.");
  }
  Json rows = list(std::nullopt);
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0]["payload"], (Json{{"v", 1}}));
  EXPECT_EQ(rows[0]["status"], "synced");
  EXPECT_EQ(rows[0]["serverInvoiceId"], nullptr);

  // Marking unknown sales is silently ignored; marking a synced one failed keeps its invoice number.
  EXPECT_TRUE(run([](sql::Database& db) { return saleMarkFailed(db, kTenant, "ghost", "x"); }).ok());
  must(run([](sql::Database& db) { return saleMarkSynced(db, kTenant, "done", std::string("INV-7")); }));
  must(run([](sql::Database& db) { return saleMarkFailed(db, kTenant, "done", "server rejected"); }));
  rows = list(std::nullopt);
  EXPECT_EQ(rows[0]["status"], "failed");
  EXPECT_EQ(rows[0]["serverInvoiceId"], "INV-7");

  // The delete now succeeds because the sale is failed and not in flight.
  must(run([](sql::Database& db) { return saleDelete(db, kTenant, "done"); }));
  EXPECT_TRUE(list(std::nullopt).empty());
  const Json counts = must(state_.withConnection<Json>([](sql::Database& db) { return saleCounts(db, kTenant); }));
  EXPECT_EQ(counts.dump(), R"({"pending":0,"failed":0})");
}

TEST_F(OutboxTest, UnreadablePayloadReadsAsNull) {
  enqueue("x", {{"ok", true}});
  // The UPDATE has no WHERE clause, so every row's payload becomes text that does not parse.
  must(run([](sql::Database& db) { return db.exec("UPDATE pending_sales SET payload = '{broken'"); }));
  EXPECT_EQ(list(std::nullopt)[0]["payload"], nullptr);
}

// A claimed sale is what the server may have booked: until an answer is marked it cannot change,
// and a mark names the version it answers.
TEST_F(OutboxTest, ClaimedSaleIsLockedUntilItsAnswerIsMarked) {
  enqueue("a", {{"n", 1}});
  enqueue("b", {{"n", 2}});
  auto claim = [&](const std::string& localId, std::int64_t tenant = kTenant) {
    return must(state_.withConnection<Json>([&](sql::Database& db) { return saleClaim(db, tenant, localId); }));
  };

  // A freshly enqueued sale starts at version 1; the claim marks it in flight.
  const Json sent = claim("a");
  EXPECT_EQ(sent["payload"], (Json{{"n", 1}}));
  EXPECT_EQ(sent["version"], 1);
  EXPECT_EQ(sent["inFlight"], true);
  EXPECT_EQ(claim("a"), sent);  // a resend after a lost answer claims it again, unchanged

  // While "a" is claimed, both the edit and the removal are refused with the in-flight message.
  for (const auto& [name, call] : std::vector<std::pair<const char*, std::function<Status(sql::Database&)>>>{
           {"update",
            [](sql::Database& db) {
              return saleUpdate(db, kTenant, "a", Json{{"n", 11}});
            }},
           {"delete", [](sql::Database& db) { return saleDelete(db, kTenant, "a"); }},
       }) {
    SCOPED_TRACE(name);
    auto status = run(call);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(),
              "Sale was sent to the server and waits for its answer; it cannot be changed or removed until then.");
  }
  EXPECT_EQ(list(std::nullopt)[0]["payload"], (Json{{"n", 1}}));

  // An edit moves the version on; a mark for the version that was sent no longer applies.
  must(run([](sql::Database& db) { return saleUpdate(db, kTenant, "b", Json{{"n", 22}}); }));
  // Both marks name version 1, but "b" is now at version 2, so neither changes it.
  must(run([](sql::Database& db) { return saleMarkSynced(db, kTenant, "b", std::string("INV-1"), 1); }));
  must(run([](sql::Database& db) { return saleMarkFailed(db, kTenant, "b", "refused", 1); }));
  Json rows = list(std::nullopt);
  EXPECT_EQ(rows[1]["status"], "pending");
  EXPECT_EQ(rows[1]["version"], 2);
  EXPECT_EQ(rows[1]["error"], nullptr);

  // "a" is still at version 1, so this mark applies and ends its flight.
  must(run([](sql::Database& db) { return saleMarkSynced(db, kTenant, "a", std::string("INV-2"), 1); }));
  rows = list(std::nullopt);
  EXPECT_EQ(rows[0]["status"], "synced");
  EXPECT_EQ(rows[0]["serverInvoiceId"], "INV-2");
  EXPECT_EQ(rows[0]["inFlight"], false);
  EXPECT_EQ(run([](sql::Database& db) { return saleUpdate(db, kTenant, "a", Json{}); }).error(), kSaleNotFound);

  // Only open sales of the tenant are claimed.
  EXPECT_EQ(claim("a"), nullptr);
  EXPECT_EQ(claim("nope"), nullptr);
  EXPECT_EQ(claim("b", kTenant + 1), nullptr);

  // A refusal is an answer too: the failed sale can be edited again. Sent again, it is pending
  // until answered, so a drain picks it up if that answer is lost.
  EXPECT_EQ(claim("b")["version"], 2);
  must(run([](sql::Database& db) { return saleMarkFailed(db, kTenant, "b", "Stock is short", 2); }));
  const Json retried = claim("b");
  // Claiming a failed sale makes it pending again but keeps the last error text.
  EXPECT_EQ(retried["status"], "pending");
  EXPECT_EQ(retried["error"], "Stock is short");
  // Only "b" is pending, because "a" was synced earlier.
  EXPECT_EQ(localIds(list(std::vector<std::string>{"pending"})), std::vector<std::string>{"b"});
  // This second refusal clears the flight set by the retry, so the edit on the next line is
  // allowed.
  must(run([](sql::Database& db) { return saleMarkFailed(db, kTenant, "b", "Stock is short", 2); }));
  must(run([](sql::Database& db) { return saleUpdate(db, kTenant, "b", Json{{"n", 23}}); }));
  EXPECT_EQ(claim("b")["payload"], (Json{{"n", 23}}));
}

// A store file written before the outbox had versions opens, and its sales read as never sent.
TEST(OutboxSchema, FileWrittenBeforeRowVersionsStillOpens) {
  testing::TempDir dir;
  testing::MemoryVault vault;
  // A raw hex key is placed in the vault under tenant 3, for unlock to fetch.
  const std::string key = must(newRawKeyText());
  vault.items[kTenant] = key;
  {
    auto db = must(sql::Database::open(databaseFile(dir.path(), kTenant).string()));
    // The x'…' form hands SQLCipher the raw key, so the file is encrypted with the key that unlock
    // will use.
    must(db->exec("PRAGMA key = \"x'" + key + "'\";"));
    // This is the table without version or in_flight columns, holding one tenant-3 sale.
    must(db->exec(R"sql(
      CREATE TABLE pending_sales (
        seq INTEGER PRIMARY KEY AUTOINCREMENT,
        tenant_id INTEGER NOT NULL,
        local_id TEXT NOT NULL UNIQUE,
        idempotency_key TEXT NOT NULL,
        payload TEXT NOT NULL,
        status TEXT NOT NULL DEFAULT 'pending',
        error TEXT,
        server_invoice_id TEXT,
        created_at TEXT NOT NULL DEFAULT (datetime('now'))
      );
      INSERT INTO pending_sales (tenant_id, local_id, idempotency_key, payload) VALUES (3, 'old', 'k', '{"n":1}');)sql"));
  }
  // Round 1 upgrades the file and reads version 1. Its edit raises the row to payload n=2 and
  // version 2, which round 2 must read back unchanged.
  for (int round = 1; round <= 2; ++round) {  // the second unlock finds the steps already applied
    SCOPED_TRACE(round);
    StoreState state;
    ASSERT_TRUE(state.unlock({.tenantId = kTenant, .defaultDir = dir.path()}, vault).ok());
    const Json rows = must(state.withConnection<Json>([](sql::Database& db) { return saleList(db, kTenant, std::nullopt); }));
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0]["payload"], (Json{{"n", round}}));
    EXPECT_EQ(rows[0]["version"], round);
    EXPECT_EQ(rows[0]["inFlight"], false);
    must(state.withConnection<Unit>([&](sql::Database& db) { return saleUpdate(db, kTenant, "old", Json{{"n", round + 1}}); }));
  }
}

}  // namespace
}  // namespace tulvar::store
