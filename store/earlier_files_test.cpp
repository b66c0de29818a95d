#include "store/outbox.h"
#include "store/records.h"
#include "store/test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tulvar::store {
namespace {

using testing::must;

// testdata/earlier-store holds a file written by an earlier build of the store (tenant 3, raw key
// of 64 "a"s) and the answers that build gave for it. This build must open it and answer the same,
// keys in the same order.
class EarlierFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path from = TULVAR_STORE_TESTDATA "/earlier-store";
    std::filesystem::copy_file(from / "tenant_3.db", dir_.path() / "tenant_3.db");
    expect_ = Json::parse(std::ifstream(from / "expect.json"));
    vault_.items[3] = std::string(64, 'a');
    ASSERT_TRUE(state_.unlock({.tenantId = 3, .defaultDir = dir_.path()}, vault_).ok());
  }

  template <class T>
  T with(const std::function<Result<T>(sql::Database&)>& work) {
    return must(state_.withConnection<T>(work));
  }

  testing::TempDir dir_;
  testing::MemoryVault vault_;
  StoreState state_;
  Json expect_;
};

TEST_F(EarlierFileTest, OpensAndAnswersAsBefore) {
  const std::vector<std::pair<std::string, QuerySpec>> specs{
      {"default", {}},
      {"search", {.search = "gaṇeśa"}},
      {"searchCase", {.search = "inv-1"}},
      {"wild", {.search = "100%_"}},
      {"deleted", {.includeDeleted = true, .sortBy = "amount", .sortOrder = "asc", .page = 2, .perPage = 5}},
      {"party", {.partyIds = std::vector<std::int64_t>{1}}}};
  for (const auto& entry : specs) {
    // Named copies: clang 14 cannot capture a structured binding in a lambda.
    const std::string& name = entry.first;
    const QuerySpec& spec = entry.second;
    SCOPED_TRACE(name);
    const Json page = with<Json>([&](sql::Database& db) { return queryRecords(db, 3, "sales/invoices", spec); });
    EXPECT_EQ(page.dump(), expect_["query"][name].dump());
  }
  EXPECT_EQ(with<Json>([&](sql::Database& db) { return queryRecords(db, 3, "parties", {.search = "o'brien"}); }).dump(),
            expect_["parties"].dump());
  EXPECT_EQ(with<Json>([&](sql::Database& db) { return getRecord(db, 3, "sales/invoices", 5); }).dump(), expect_["get5"].dump());
  EXPECT_EQ(with<Json>([&](sql::Database& db) { return metaGet(db, 3, "sales/invoices"); }).dump(), expect_["meta"].dump());
  // Queued sales answer as before, with the row version and the flight mark after the earlier keys.
  Json sales = expect_["sales"];
  for (Json& sale : sales) {
    sale["version"] = 1;
    sale["inFlight"] = false;
  }
  EXPECT_EQ(with<Json>([&](sql::Database& db) { return saleList(db, 3, std::nullopt); }).dump(), sales.dump());

  // And it takes new rows as before.
  must(state_.withConnection<std::int64_t>([&](sql::Database& db) {
    return bulkUpsert(db, 3, "parties", {{.id = 8, .updatedAt = "", .record = Json{{"name", "Gaṇeśa Two"}}}});
  }));
  const Json found = with<Json>([&](sql::Database& db) { return queryRecords(db, 3, "parties", {.search = "aṇeś"}); });
  EXPECT_EQ(found["total"], 1);
}

}  // namespace
}  // namespace tulvar::store
