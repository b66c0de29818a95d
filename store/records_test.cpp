/*
 * Tests the record cache against a real store unlocked in a temporary directory: upserts, queries
 * with filters, sorting and paging, reading records back as JSON and as text, soft and hard
 * deletions, rollback of failed batches, separation of tenants and resources, unreadable rows and
 * merging of sync cursors. Each helper in the fixture runs one store function through
 * `withConnection` and unwraps its answer, so every call goes through the same unlocked store.
 * Most tests seed rows with `bulkUpsert`, then check query answers. Some tests reach past the
 * store functions with raw SQL to change a row or add a trigger.
 */
#include "store/records.h"

#include "store/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tulvar::store {
namespace {

using testing::must;

// The tenant-separation test writes under tenant 6 as well, so the tenant in each answer is what
// tells rows apart.
constexpr std::int64_t kTenant = 5;
const std::string kInvoices = "sales/invoices";

// Left-pads with zeros. Callers keep `n` within `width` digits, e.g. pad(7, 4) gives "0007" and
// pad(120, 3) gives "120".
std::string pad(std::int64_t n, int width) {
  std::string s = std::to_string(n);
  return std::string(static_cast<std::size_t>(width) - s.size(), '0') + s;
}

// 120 invoices. Day of month (id % 30) + 1, so four invoices share each date and the id
// tie-break shows; party id % 10; warehouse id % 2 + 1; every third "paid"; amount falls
// and updated_at falls as the id rises.
UpsertRow invoice(std::int64_t id) {
  UpsertRow row;
  row.id = id;
  // Id 1 gets ".120" and id 120 gets ".001", so descending updated_at lists ids 1, 2, 3 first.
  row.updatedAt = "2024-02-01T00:00:00." + pad(121 - id, 3);
  // Id 119 gives 119 % 30 + 1 = 30, so ids 29, 59, 89 and 119 all fall on 2024-01-30, the latest
  // date.
  row.docDate = "2024-01-" + pad(id % 30 + 1, 2);
  row.partyId = id % 10;
  row.warehouseId = id % 2 + 1;
  row.status = id % 3 == 0 ? "paid" : "unpaid";
  // Id 120 has the smallest amount (1.5), so an ascending amount sort starts 120, 119, 118.
  row.amount = static_cast<double>(121 - id) * 1.5;
  // Every record carries the key "status", and "number" is the text that the search cases match,
  // e.g. "INV-0007".
  row.record = Json{{"id", id}, {"number", "INV-" + pad(id, 4)}, {"status", *row.status}, {"note", "plain"}};
  return row;
}

class RecordsTest : public ::testing::Test {
 protected:
  // `dir_` and `vault_` are declared before `state_`, so they exist before the store is unlocked
  // and are destroyed after it.
  void SetUp() override { ASSERT_TRUE(state_.unlock({.tenantId = kTenant, .defaultDir = dir_.path()}, vault_).ok()); }

  template <class T>
  Result<T> with(const std::function<Result<T>(sql::Database&)>& work) {
    return state_.withConnection<T>(work);
  }

  // Besides the success check, this holds `bulkUpsert` to its contract of answering the number of
  // rows it was given.
  void upsert(std::int64_t tenant, const std::string& resource, const std::vector<UpsertRow>& rows) {
    auto n = with<std::int64_t>([&](sql::Database& db) { return bulkUpsert(db, tenant, resource, rows); });
    ASSERT_TRUE(n.ok()) << n.error();
    EXPECT_EQ(n.value(), static_cast<std::int64_t>(rows.size()));
  }

  void seedInvoices() {
    std::vector<UpsertRow> rows;
    for (std::int64_t id = 1; id <= 120; ++id) rows.push_back(invoice(id));
    upsert(kTenant, kInvoices, rows);
  }

  Json query(const QuerySpec& spec, std::int64_t tenant = kTenant, const std::string& resource = kInvoices) {
    return must(with<Json>([&](sql::Database& db) { return queryRecords(db, tenant, resource, spec); }));
  }

  // Collects the ids of the page's records in answer order. The total is not read.
  static std::vector<std::int64_t> ids(const Json& page) {
    std::vector<std::int64_t> out;
    for (const Json& r : page["data"]) out.push_back(r["id"].get<std::int64_t>());
    return out;
  }

  Json get(std::int64_t id, std::int64_t tenant = kTenant) {
    return must(with<Json>([&](sql::Database& db) { return getRecord(db, tenant, kInvoices, id); }));
  }

  // Bypasses the store functions. The tests use it to corrupt a row, set deleted_at directly or
  // install triggers.
  void execRaw(const std::string& sqlText) {
    must(with<Unit>([&](sql::Database& db) { return db.exec(sqlText); }));
  }

  testing::TempDir dir_;
  testing::MemoryVault vault_;
  StoreState state_;
};

// `total` is the full match count. `pageSize` is the number of rows on the returned page.
// `firstIds` is a prefix of those rows.
struct QueryCase {
  const char* name;
  QuerySpec spec;
  std::int64_t total;
  std::size_t pageSize;
  std::vector<std::int64_t> firstIds;
};

TEST_F(RecordsTest, QueryFiltersSortsAndPages) {
  seedInvoices();
  // Worked counts: parties {4, 9} match ids ending in 4 or 9, 24 of 120. Warehouse 2 matches odd
  // ids, 60 of them. Page 3 by id descending skips 100 rows and leaves 20 to 1. The range 29..30
  // covers days 29 and 30, i.e. ids 28, 29, 58, 59, 88, 89, 118 and 119. "INV-00_7" matches
  // INV-0007 through INV-0097, 10 rows. "paid" covers multiples of 3, 40 rows.
  const std::vector<QueryCase> cases = {
      {"defaults: 50, latest date first, ties by higher id", {}, 120, 50, {119, 89, 59, 29, 118}},
      {"ascending ties by lower id", {.sortOrder = "asc"}, 120, 50, {30, 60, 90, 120, 1}},
      {"unknown sort column falls back to doc_date", {.sortBy = "invoice_date"}, 120, 50, {119, 89, 59, 29}},
      {"upper-case ASC sorts descending", {.sortOrder = "ASC"}, 120, 50, {119, 89, 59, 29}},
      {"sort by id", {.sortBy = "id", .sortOrder = "asc"}, 120, 50, {1, 2, 3}},
      {"sort by amount", {.sortBy = "amount", .sortOrder = "asc"}, 120, 50, {120, 119, 118}},
      {"sort by updated_at", {.sortBy = "updated_at"}, 120, 50, {1, 2, 3}},
      {"perPage 0 gives one", {.sortBy = "id", .perPage = 0}, 120, 1, {120}},
      {"perPage 5000 gives at most 1000", {.perPage = 5000}, 120, 120, {119}},
      {"page 0 is the first", {.page = 0}, 120, 50, {119, 89}},
      {"page -3 is the first", {.page = -3}, 120, 50, {119, 89}},
      {"page 3 holds the rest", {.sortBy = "id", .page = 3}, 120, 20, {20, 19}},
      {"page far past the end", {.page = INT64_MAX, .perPage = 999}, 120, 0, {}},
      {"empty lists do not filter",
       {.ids = std::vector<std::int64_t>{}, .partyIds = std::vector<std::int64_t>{}},
       120,
       50,
       {119}},
      {"party filter", {.sortBy = "id", .partyIds = std::vector<std::int64_t>{4, 9}}, 24, 24, {119, 114, 109}},
      {"warehouse filter", {.sortBy = "id", .warehouseIds = std::vector<std::int64_t>{2}}, 60, 50, {119, 117}},
      {"ids", {.ids = std::vector<std::int64_t>{5, 7, 999}, .sortBy = "id"}, 2, 2, {7, 5}},
      {"statuses", {.sortBy = "id", .statuses = std::vector<std::string>{"paid"}}, 40, 40, {120, 117}},
      {"date range", {.sortBy = "id", .docDateFrom = "2024-01-29", .docDateTo = "2024-01-30"}, 8, 8, {119, 118, 89, 88}},
      {"search matches keys", {.search = "status"}, 120, 50, {119}},
      {"search ignores ASCII case", {.search = "inv-0007"}, 1, 1, {7}},
      {"search % and _ are wildcards", {.search = "INV-00_7", .sortBy = "id"}, 10, 10, {97, 87}},
      {"empty search does not filter", {.search = ""}, 120, 50, {119}},
      // Text that would be SQL if pasted in stays data.
      {"search with quotes and SQL", {.search = "x' OR 1=1 --"}, 0, 0, {}},
      {"search with a double quote", {.search = "\"note\":\"plain\""}, 120, 50, {119}},
      {"sortBy carrying SQL", {.sortBy = "id; DROP TABLE records; --"}, 120, 50, {119, 89}},
      {"statuses carrying SQL", {.statuses = std::vector<std::string>{"paid') OR ('1'='1"}}, 0, 0, {}},
  };
  for (const QueryCase& c : cases) {
    // Names the failing case in each expectation below.
    SCOPED_TRACE(c.name);
    const Json page = query(c.spec);
    EXPECT_EQ(page["total"].get<std::int64_t>(), c.total);
    const auto got = ids(page);
    EXPECT_EQ(got.size(), c.pageSize);
    // Guards the prefix slice on the next line, so `begin() + size` stays within `got`.
    ASSERT_GE(got.size(), c.firstIds.size());
    EXPECT_EQ(std::vector<std::int64_t>(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(c.firstIds.size())), c.firstIds);
  }
  // The answer lists data before total, and the table survived every case above.
  EXPECT_EQ(query({.perPage = 1}).begin().key(), "data");
  // A resource name carrying a quote is matched as plain data and finds no rows.
  EXPECT_EQ(query({}, kTenant, "sales/invoices' --")["total"], 0);
  // After every SQL-like input above, all 120 rows are still there.
  EXPECT_EQ(query({})["total"], 120);
}

// Rows 1 to 3 have no doc_date. Descending order puts the dated row 4 first, and ascending order
// puts it last, so missing dates sort lowest.
TEST_F(RecordsTest, UndatedRowsSortBelowDatedOnes) {
  std::vector<UpsertRow> rows;
  for (std::int64_t id = 1; id <= 3; ++id) rows.push_back({.id = id, .updatedAt = "", .record = Json{{"id", id}}});
  rows.push_back({.id = 4, .updatedAt = "", .docDate = "2024-04-01", .record = Json{{"id", 4}}});
  upsert(kTenant, "master/parties", rows);
  EXPECT_EQ(ids(query({}, kTenant, "master/parties")), (std::vector<std::int64_t>{4, 3, 2, 1}));
  EXPECT_EQ(ids(query({.sortOrder = "asc"}, kTenant, "master/parties")), (std::vector<std::int64_t>{1, 2, 3, 4}));
}

TEST_F(RecordsTest, RecordsReadBackExactlyAndLastWriteWins) {
  // The keys are out of alphabetical order, and 9007199254740993 exceeds what a double holds
  // exactly, so the dump comparison catches any reordering or rounding.
  Json record =
      Json::parse(R"({"zeta":1,"alpha":{"b":[1,2.5,"x"],"a":null},"amount":0.1,"name":"Ünïcode ₹","big":9007199254740993})");
  upsert(kTenant, kInvoices, {{.id = 1, .updatedAt = "t1", .docDate = "2024-01-01", .record = record}});
  EXPECT_EQ(get(1).dump(), record.dump());  // key order and numbers as given

  // A newer copy replaces every column; nulls clear them.
  upsert(kTenant, kInvoices, {{.id = 1, .updatedAt = "t0", .record = Json{{"v", 2}}}});
  // The whole record is replaced, even though the new updatedAt "t0" sorts before "t1".
  EXPECT_EQ(get(1), (Json{{"v", 2}}));
  // The second write gave no docDate, so the stored doc_date was cleared and no row passes the
  // date filter.
  EXPECT_EQ(ids(query({.docDateFrom = "2000-01-01"})), std::vector<std::int64_t>{});
  // Id 2 was never written.
  EXPECT_EQ(get(2), Json(nullptr));
}

TEST_F(RecordsTest, RecordTextIsStoredAndAnsweredAsGiven) {
  // Text the bridge hands over is written as is and spliced into answers as stored: the
  // number spellings and the escape below would not survive a parse and a rewrite.
  const std::string first = R"({"b":1.50,"a":"\u00e9","n":1e5})";
  const std::string second = R"([2,{"z":null}])";
  upsert(kTenant, kInvoices,
         {{.id = 1, .updatedAt = "", .docDate = "2024-01-02", .recordText = first},
          {.id = 2, .updatedAt = "", .docDate = "2024-01-01", .recordText = second}});
  // Row 1 (2024-01-02) comes before row 2 in the default descending date order. Both texts appear
  // byte for byte, joined by a comma.
  EXPECT_EQ(must(with<std::string>([&](sql::Database& db) { return queryRecordsText(db, kTenant, kInvoices, {}); })),
            "{\"data\":[" + first + "," + second + "],\"total\":2}");
  EXPECT_EQ(must(with<std::string>([&](sql::Database& db) { return getRecordText(db, kTenant, kInvoices, 1); })), first);
  // A missing id answers the text "null", not an error.
  EXPECT_EQ(must(with<std::string>([&](sql::Database& db) { return getRecordText(db, kTenant, kInvoices, 3); })), "null");
  // An unknown resource answers an empty list and zero, not an error.
  EXPECT_EQ(must(with<std::string>([&](sql::Database& db) { return queryRecordsText(db, kTenant, "none", {}); })),
            R"({"data":[],"total":0})");
}

TEST_F(RecordsTest, SoftAndHardDeletions) {
  seedInvoices();
  auto apply = [&](const std::vector<Deletion>& deletions) {
    must(with<Unit>([&](sql::Database& db) { return applyDeletions(db, kTenant, kInvoices, deletions); }));
  };
  EXPECT_EQ(query({})["total"], 120);  // totals are remembered until the data changes
  // 119 gets a soft deletion with a time, 89 a soft deletion without one, 59 a hard deletion, and
  // 4242 names no row, which does not fail the batch.
  apply({{.id = 119, .deletedAt = "2024-05-01T00:00:00Z"}, {.id = 89}, {.id = 59, .hard = true}, {.id = 4242}});

  // With 119 and 89 hidden and 59 gone, the next row on 2024-01-30 is 29, followed by 118 from
  // 2024-01-29.
  EXPECT_EQ(ids(query({.perPage = 2})), (std::vector<std::int64_t>{29, 118}));
  EXPECT_EQ(query({})["total"], 117);
  // Any non-null deleted_at hides a row. The expected 116 requires the total to follow a write
  // made outside the store functions.
  execRaw("UPDATE records SET deleted_at = 'gone' WHERE id = 118");
  EXPECT_EQ(query({})["total"], 116);
  execRaw("UPDATE records SET deleted_at = NULL WHERE id = 118");
  // Soft-deleted 119 and 89 come back, while hard-deleted 59 stays gone.
  EXPECT_EQ(ids(query({.includeDeleted = true, .perPage = 3})), (std::vector<std::int64_t>{119, 89, 29}));
  EXPECT_EQ(get(119)["id"], 119);  // still readable one by one
  EXPECT_EQ(get(59), Json(nullptr));

  // Reads the column directly. A NULL value reads as "NULL", and a missing row fails.
  auto deletedAt = [&](std::int64_t id) {
    return must(with<std::string>([&](sql::Database& db) -> Result<std::string> {
      auto stmt = db.prepare("SELECT deleted_at FROM records WHERE id = " + std::to_string(id));
      if (!stmt.ok() || !stmt.value().step().ok()) return Error{"no row"};
      return stmt.value().text(0).value_or("NULL");
    }));
  };
  EXPECT_EQ(deletedAt(119), "2024-05-01T00:00:00Z");
  // A soft deletion without a time stores the marker text "deleted".
  EXPECT_EQ(deletedAt(89), "deleted");

  // Re-sending a live copy revives it.
  upsert(kTenant, kInvoices, {invoice(89)});
  // 89 now leads, because 119 on the same date is still soft-deleted.
  EXPECT_EQ(ids(query({.perPage = 1})), std::vector<std::int64_t>{89});
  EXPECT_EQ(query({})["total"], 118);
}

TEST_F(RecordsTest, FailingBatchesLeaveNothingWritten) {
  upsert(kTenant, kInvoices, {invoice(1)});
  // The trigger aborts the insert of row 3 with its own message, which `bulkUpsert` passes through
  // as the error text.
  execRaw("CREATE TRIGGER refuse_third BEFORE INSERT ON records WHEN NEW.id = 3 BEGIN SELECT RAISE(ABORT, 'row 3 refused'); END");
  auto failed = with<std::int64_t>([&](sql::Database& db) {
    // Row 2 comes before the refused row 3, so it is written first and must be rolled back with
    // the batch.
    return bulkUpsert(db, kTenant, kInvoices, {invoice(2), invoice(1), invoice(3), invoice(4)});
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "row 3 refused");
  // Only row 1 remains, so row 2 was undone along with the rest of the batch.
  EXPECT_EQ(ids(query({})), std::vector<std::int64_t>{1});
  EXPECT_EQ(get(1), invoice(1).record);

  execRaw("CREATE TRIGGER refuse_delete BEFORE DELETE ON records WHEN OLD.id = 1 BEGIN SELECT RAISE(ABORT, 'no'); END");
  upsert(kTenant, kInvoices, {invoice(2)});
  auto deleted = with<Unit>([&](sql::Database& db) {
    // The soft deletion of 2 runs before the hard deletion of 1, which the trigger refuses.
    return applyDeletions(db, kTenant, kInvoices, {{.id = 2}, {.id = 1, .hard = true}});
  });
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(query({})["total"], 2);  // the soft deletion of 2 was rolled back too

  // The connection is usable afterwards: no transaction was left open.
  upsert(kTenant, kInvoices, {invoice(5)});
  EXPECT_EQ(query({})["total"], 3);
}

TEST_F(RecordsTest, TenantsAndResourcesAreApart) {
  upsert(5, kInvoices, {invoice(1)});
  // Both rows use id 1. They are kept apart only by tenant and resource.
  upsert(6, "master/items", {invoice(1)});
  EXPECT_EQ(query({}, 6)["total"], 0);
  EXPECT_EQ(get(1, 6), Json(nullptr));
  EXPECT_EQ(query({}, 6, "master/items")["total"], 1);
  EXPECT_EQ(query({}, 5)["total"], 1);
}

TEST_F(RecordsTest, UnreadableRowsAreSkippedInListsAndReportedOnGet) {
  upsert(kTenant, kInvoices, {invoice(1), invoice(2)});
  // Overwrites the stored text so that it no longer parses.
  execRaw("UPDATE records SET record = '{not json' WHERE id = 2");
  const Json page = query({});
  // The count still includes the broken row, while the list leaves it out.
  EXPECT_EQ(page["total"], 2);
  EXPECT_EQ(ids(page), std::vector<std::int64_t>{1});
  auto broken = with<Json>([&](sql::Database& db) { return getRecord(db, kTenant, kInvoices, 2); });
  ASSERT_FALSE(broken.ok());
  // Unlike a list, a single read reports the parse failure.
  EXPECT_NE(broken.error().find("parse error"), std::string::npos) << broken.error();
}

TEST_F(RecordsTest, CursorMergesAndNeverClears) {
  auto get = [&](const std::string& resource) {
    return must(with<Json>([&](sql::Database& db) { return metaGet(db, kTenant, resource); }));
  };
  auto set = [&](const std::string& resource, const SyncCursor& cursor) {
    must(with<Unit>([&](sql::Database& db) { return metaSet(db, kTenant, resource, cursor); }));
  };
  // No cursor is stored for the resource yet.
  EXPECT_EQ(get(kInvoices), Json(nullptr));
  set(kInvoices, {.lastUpdatedAt = "2024-01-01T00:00:00Z", .lastId = 7, .seededFyFloor = "2023-04-01"});
  set(kInvoices, {.lastSyncedAt = "2024-06-01T10:00:00Z"});
  set("__deletions__", {.lastId = 1});
  // The second set, which carried only lastSyncedAt, kept the fields of the first. The keys come
  // back in a fixed order.
  EXPECT_EQ(
      get(kInvoices).dump(),
      R"({"lastUpdatedAt":"2024-01-01T00:00:00Z","lastId":7,"seededFyFloor":"2023-04-01","lastSyncedAt":"2024-06-01T10:00:00Z"})");
  set(kInvoices, {.lastId = 9});
  EXPECT_EQ(get(kInvoices)["lastId"], 9);
  EXPECT_EQ(get(kInvoices)["lastUpdatedAt"], "2024-01-01T00:00:00Z");
  // A cursor set with one field still answers all four keys, with null for those never set.
  EXPECT_EQ(get("__deletions__").dump(), R"({"lastUpdatedAt":null,"lastId":1,"seededFyFloor":null,"lastSyncedAt":null})");
}

}  // namespace
}  // namespace tulvar::store
