#pragma once

#include "json.h"
#include "result.h"
#include "sqlite.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The record cache: copies of server documents with a few indexed scalar columns, and one sync
// cursor per tenant and resource. Every value is bound; only fixed column names, a fixed
// direction and runs of placeholders ever enter the SQL text.
namespace tulvar::store {

struct UpsertRow {
  std::int64_t id = 0;
  std::string updatedAt;
  std::optional<std::string> docDate;
  std::optional<std::int64_t> partyId;
  std::optional<std::int64_t> warehouseId;
  std::optional<std::string> status;
  std::optional<double> amount;
  std::optional<std::string> deletedAt;
  Json record;
  // The record as compact JSON text, when it arrives as text (the bridge hands it over as the
  // page sent it); when set, `record` is not used. The caller keeps the text alive.
  std::optional<std::string_view> recordText;
};

struct QuerySpec {
  std::optional<std::vector<std::int64_t>> ids;
  std::optional<std::string> search;
  std::optional<bool> includeDeleted;
  std::optional<std::string> sortBy;
  std::optional<std::string> sortOrder;
  std::optional<std::int64_t> page;
  std::optional<std::int64_t> perPage;
  std::optional<std::string> docDateFrom;
  std::optional<std::string> docDateTo;
  std::optional<std::vector<std::int64_t>> warehouseIds;
  std::optional<std::vector<std::int64_t>> partyIds;
  std::optional<std::vector<std::string>> statuses;
};

struct Deletion {
  std::int64_t id = 0;
  std::optional<std::string> deletedAt;
  bool hard = false;
};

struct SyncCursor {
  std::optional<std::string> lastUpdatedAt;
  std::optional<std::int64_t> lastId;
  std::optional<std::string> seededFyFloor;
  std::optional<std::string> lastSyncedAt;
};

// The stored record, or null when there is no row; soft-deleted rows are returned too.
Result<Json> getRecord(sql::Database& db, std::int64_t tenant, const std::string& resource, std::int64_t id);
// The same as JSON text: the stored text itself, or "null".
Result<std::string> getRecordText(sql::Database& db, std::int64_t tenant, const std::string& resource, std::int64_t id);

// All rows in one transaction, last write wins; answers the number of rows given.
Result<std::int64_t> bulkUpsert(sql::Database& db, std::int64_t tenant, const std::string& resource,
                                const std::vector<UpsertRow>& rows);

// {"data": [records...], "total": n}
Result<Json> queryRecords(sql::Database& db, std::int64_t tenant, const std::string& resource, const QuerySpec& spec);
// The same as JSON text, each record's stored text spliced in as it is.
Result<std::string> queryRecordsText(sql::Database& db, std::int64_t tenant, const std::string& resource, const QuerySpec& spec);

Status applyDeletions(sql::Database& db, std::int64_t tenant, const std::string& resource,
                      const std::vector<Deletion>& deletions);

// The cursor object, or null when none is stored.
Result<Json> metaGet(sql::Database& db, std::int64_t tenant, const std::string& resource);
// Absent fields keep what is stored.
Status metaSet(sql::Database& db, std::int64_t tenant, const std::string& resource, const SyncCursor& cursor);

// The page size and offset a spec asks for (absent page size 50, clamped to 1..1000).
struct PageWindow {
  std::int64_t limit;
  std::int64_t offset;
};
PageWindow pageWindow(const QuerySpec& spec);

}  // namespace tulvar::store
