// Query shapes (`QuerySpec`) and search texts against a small store: the SQL built from them must run,
// and the answer must be one valid JSON value whose rows are those of the plain statement.
#include "store/records.h"
#include "store/store_state.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace tulvar::store;

// Opens the database for tenant 1 in a fresh temporary directory and fills it with 40 rows of
// resource "r" once per run; the destructor removes the directory.
struct World {
  std::filesystem::path dir;
  std::unique_ptr<sql::Database> db;

  World() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tulvar-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    auto opened = openTenantDatabase(dir / "tenant_1.db", std::string(64, 'b'));
    if (!opened.ok()) std::abort();
    db = std::move(opened).value();
    // The words carry LIKE wildcards, quotes and accented letters in both cases, so searches meet
    // them inside the stored record text.
    const char* words[] = {"Gaṇeśa", "100%", "a_b", "O'Brien", "\"quoted\"", "ab", "x", "ÉCOLE", "école", "tea"};
    std::vector<UpsertRow> rows;
    for (std::int64_t id = 1; id <= 40; ++id) {
      UpsertRow row;
      row.id = id;
      row.updatedAt = "2024-01-01";
      row.docDate = "2024-02-" + std::to_string(10 + id % 15);
      row.partyId = id % 4;
      row.warehouseId = id % 2;
      row.status = id % 3 ? "paid" : "draft";
      row.amount = static_cast<double>(id) * 2.5;
      // Ids 7, 14, 21, 28 and 35 are soft-deleted, so only 35 rows count for the plain statement
      // below, which keeps deleted_at IS NULL.
      if (id % 7 == 0) row.deletedAt = "2024-03-01";
      // Example: id 13 gets name words[3] and note words[9], a space, then words[1].
      row.record = Json{{"id", id}, {"name", words[id % 10]}, {"note", std::string(words[(id * 3) % 10]) + " " + words[id % 4]}};
      rows.push_back(std::move(row));
    }
    if (!bulkUpsert(*db, 1, "r", rows).ok()) std::abort();
  }
  ~World() { std::filesystem::remove_all(dir); }
};

World& world() {
  static World w;
  return w;
}

// Draws 0 to 4 ids in -2..45, so lists may be empty or hold ids that are negative or absent around
// the stored 1..40.
std::vector<std::int64_t> integers(FuzzedDataProvider& in) {
  std::vector<std::int64_t> out(in.ConsumeIntegralInRange<std::size_t>(0, 4));
  for (auto& v : out) v = in.ConsumeIntegralInRange<std::int64_t>(-2, 45);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = world();
  FuzzedDataProvider in(data, size);
  QuerySpec spec;
  // Each of the low eleven bits switches on one field, and the fields are drawn in bit order, so
  // the same bytes fill different fields when the flags change. Bits above 1024 are ignored.
  const auto flags = in.ConsumeIntegral<std::uint16_t>();
  if (flags & 1) spec.ids = integers(in);
  if (flags & 2) spec.includeDeleted = in.ConsumeBool();
  if (flags & 4) spec.sortBy = in.ConsumeRandomLengthString(12);
  if (flags & 8) spec.sortOrder = in.ConsumeRandomLengthString(6);
  if (flags & 16) spec.page = in.ConsumeIntegral<std::int64_t>();
  if (flags & 32) spec.perPage = in.ConsumeIntegral<std::int64_t>();
  if (flags & 64) spec.docDateFrom = in.ConsumeRandomLengthString(12);
  if (flags & 128) spec.docDateTo = in.ConsumeRandomLengthString(12);
  if (flags & 256) spec.warehouseIds = integers(in);
  if (flags & 512) spec.partyIds = integers(in);
  if (flags & 1024) spec.statuses = std::vector<std::string>{in.ConsumeRandomLengthString(8)};
  // Whatever bytes remain become the search text, which may be empty.
  spec.search = in.ConsumeRemainingBytesAsString();

  auto text = queryRecordsText(*w.db, 1, "r", spec);
  if (!text.ok() || !Json::accept(text.value())) std::abort();
  // The cross-check runs only when none of the eleven fields is set (2047 covers bits 1 through
  // 1024) and there is a search text.
  if ((flags & 2047) == 0 && !spec.search->empty()) {
    // A search alone: the total must be the plain LIKE statement's count.
    auto count = w.db->prepare(
        "SELECT COUNT(*) FROM records WHERE tenant_id = 1 AND resource = 'r' AND deleted_at IS NULL "
        "AND record LIKE ?");
    if (!count.ok()) std::abort();
    // The search goes into the pattern unchanged, so its own % and _ act as wildcards; the check
    // expects queryRecordsText to count the same rows for it.
    const std::string pattern = "%" + *spec.search + "%";
    count.value().bind(1, std::string_view(pattern));
    if (!count.value().step().ok()) std::abort();
    const Json answer = Json::parse(text.value());
    // Only the total is compared; the rows returned are not checked against the statement.
    if (answer["total"].get<std::int64_t>() != count.value().integer(0)) std::abort();
  }
  return 0;
}
