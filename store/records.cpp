#include "records.h"

#include <limits>
#include <variant>

namespace tulvar::store {
namespace {

using Param = std::variant<std::int64_t, std::string>;

constexpr const char* kUpsert =
    "INSERT INTO records (tenant_id, resource, id, updated_at, doc_date, party_id, warehouse_id, status, amount, "
    "deleted_at, record) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(tenant_id, resource, id) DO UPDATE SET "
    "updated_at = excluded.updated_at, doc_date = excluded.doc_date, party_id = excluded.party_id, "
    "warehouse_id = excluded.warehouse_id, status = excluded.status, amount = excluded.amount, "
    "deleted_at = excluded.deleted_at, record = excluded.record";

// Compact JSON; a value that cannot be written (text that is not UTF-8) is an error, not a throw.
Result<std::string> compact(const Json& value) {
  try {
    return value.dump();
  } catch (const Json::exception& e) {
    return Error{e.what()};
  }
}

void bindAll(sql::Statement& stmt, const std::vector<Param>& params) {
  int index = 1;
  for (const Param& p : params) {
    if (const auto* i = std::get_if<std::int64_t>(&p)) {
      stmt.bind(index++, *i);
    } else {
      stmt.bind(index++, std::string_view(std::get<std::string>(p)));
    }
  }
}

// The statement text with its bound values, each length-prefixed so no two lists collide.
std::string memoKey(const std::string& sql, const std::vector<Param>& params) {
  std::string key = sql;
  for (const Param& p : params) {
    if (const auto* i = std::get_if<std::int64_t>(&p)) {
      key += "\x1fi";
      key += std::to_string(*i);
    } else {
      const auto& text = std::get<std::string>(p);
      key += "\x1fs";
      key += std::to_string(text.size());
      key += ':';
      key += text;
    }
  }
  return key;
}

template <class T>
void appendIn(std::string& where, std::vector<Param>& params, const char* column, const std::optional<std::vector<T>>& values) {
  if (!values || values->empty()) return;
  where += " AND ";
  where += column;
  where += " IN (";
  for (std::size_t i = 0; i < values->size(); ++i) {
    where += i == 0 ? "?" : ",?";
    params.emplace_back((*values)[i]);
  }
  where += ")";
}

}  // namespace

Result<Json> getRecord(sql::Database& db, std::int64_t tenant, const std::string& resource, std::int64_t id) {
  auto text = getRecordText(db, tenant, resource, id);
  if (!text.ok()) return std::move(text).takeError();
  return Json::parse(text.value());
}

Result<std::string> getRecordText(sql::Database& db, std::int64_t tenant, const std::string& resource, std::int64_t id) {
  auto stmt = db.cached("SELECT record FROM records WHERE tenant_id = ? AND resource = ? AND id = ?");
  if (!stmt.ok()) return std::move(stmt).takeError();
  sql::StatementUse use(*stmt.value());
  use->bind(1, tenant);
  use->bind(2, std::string_view(resource));
  use->bind(3, id);
  auto row = use->step();
  if (!row.ok()) return std::move(row).takeError();
  if (!row.value()) return std::string("null");
  std::string text(use->textView(0).value_or(""));
  if (!isJson(text)) return Error{jsonError(text)};
  return text;
}

Result<std::int64_t> bulkUpsert(sql::Database& db, std::int64_t tenant, const std::string& resource,
                                const std::vector<UpsertRow>& rows) {
  if (rows.empty()) return std::int64_t{0};
  auto stmt = db.cached(kUpsert);
  if (!stmt.ok()) return std::move(stmt).takeError();
  auto tx = sql::Transaction::begin(db);
  if (!tx.ok()) return std::move(tx).takeError();
  sql::StatementUse use(*stmt.value());
  std::string written;
  for (const UpsertRow& row : rows) {
    std::string_view record;
    if (row.recordText) {
      record = *row.recordText;
    } else {
      auto text = compact(row.record);
      if (!text.ok()) return std::move(text).takeError();
      written = std::move(text).value();
      record = written;
    }
    use->bind(1, tenant);
    use->bindStatic(2, resource);
    use->bind(3, row.id);
    use->bindStatic(4, row.updatedAt);
    use->bind(5, row.docDate);
    use->bind(6, row.partyId);
    use->bind(7, row.warehouseId);
    use->bind(8, row.status);
    use->bind(9, row.amount);
    use->bind(10, row.deletedAt);
    use->bindStatic(11, record);  // read before the reset below
    auto done = use->run();
    use->reset();
    if (!done.ok()) return std::move(done).takeError();  // the transaction rolls back
  }
  auto committed = tx.value().commit();
  if (!committed.ok()) return std::move(committed).takeError();
  return static_cast<std::int64_t>(rows.size());
}

template <typename T>
bool nonEmpty(const std::optional<std::vector<T>>& values) {
  return values && !values->empty();
}

PageWindow pageWindow(const QuerySpec& spec) {
  std::int64_t limit = 50;
  if (spec.perPage) limit = *spec.perPage < 2 ? 1 : (*spec.perPage >= 1000 ? 1000 : *spec.perPage);
  std::int64_t offset = 0;
  if (spec.page && *spec.page >= 2) {
    const std::int64_t before = *spec.page - 1;
    // A page far beyond any data must not overflow; it simply finds nothing.
    offset =
        before > std::numeric_limits<std::int64_t>::max() / limit ? std::numeric_limits<std::int64_t>::max() : before * limit;
  }
  return {limit, offset};
}

Result<Json> queryRecords(sql::Database& db, std::int64_t tenant, const std::string& resource, const QuerySpec& spec) {
  auto text = queryRecordsText(db, tenant, resource, spec);
  if (!text.ok()) return std::move(text).takeError();
  return Json::parse(text.value());
}

Result<std::string> queryRecordsText(sql::Database& db, std::int64_t tenant, const std::string& resource, const QuerySpec& spec) {
  std::string where = " WHERE tenant_id = ? AND resource = ?";
  std::vector<Param> params{tenant, resource};
  if (!spec.includeDeleted.value_or(false)) where += " AND deleted_at IS NULL";
  if (spec.docDateFrom) {
    where += " AND doc_date >= ?";
    params.emplace_back(*spec.docDateFrom);
  }
  if (spec.docDateTo) {
    where += " AND doc_date <= ?";
    params.emplace_back(*spec.docDateTo);
  }
  appendIn(where, params, "party_id", spec.partyIds);
  appendIn(where, params, "warehouse_id", spec.warehouseIds);
  appendIn(where, params, "id", spec.ids);
  appendIn(where, params, "status", spec.statuses);
  if (spec.search && !spec.search->empty()) {
    where += " AND record LIKE ?";
    params.emplace_back("%" + *spec.search + "%");
  }

  const std::string sortBy = spec.sortBy.value_or("");
  const char* column = "doc_date";
  for (const char* allowed : {"id", "amount", "updated_at"}) {
    if (sortBy == allowed) column = allowed;
  }
  const char* direction = spec.sortOrder.value_or("") == "asc" ? "ASC" : "DESC";
  const PageWindow window = pageWindow(spec);

  // A search reads the record of every row it considers. Led by the list index, that is one
  // random row look-up per index entry, nearly three times the cost of reading the table in
  // stored order; so when no other filter narrows the rows through an index, the search reads
  // the table in order. The plan changes only the cost: the rows, their order and the total
  // are the statement's own.
  const bool searchScansTable = spec.search && !spec.search->empty() && !spec.docDateFrom && !spec.docDateTo &&
                                !nonEmpty(spec.partyIds) && !nonEmpty(spec.ids);

  // Counting walks every matching index entry (or, for a search, every row); the same list asked
  // again before anything changes gets the number it had.
  const std::string countSql = std::string("SELECT COUNT(*) FROM records") + (searchScansTable ? " NOT INDEXED" : "") + where;
  const std::string countKey = memoKey(countSql, params);
  std::int64_t total = 0;
  if (auto known = db.memoized(countKey)) {
    total = *known;
  } else {
    auto count = db.cached(countSql);
    if (!count.ok()) return std::move(count).takeError();
    sql::StatementUse use(*count.value());
    bindAll(*use, params);
    auto row = use->step();
    if (!row.ok()) return std::move(row).takeError();
    if (row.value()) total = use->integer(0);
    db.memoize(countKey, total);
  }

  std::string answer = R"({"data":[)";
  // A page past the last match holds nothing: no need to look (a search that finds nothing then
  // reads the table once, for its count).
  if (window.offset < total) {
    // Led by the index, the page costs a look-up per row passed over: about (offset + limit) /
    // total of the table. Reading it in order costs the whole table at a third of the price.
    const bool inOrder = searchScansTable && (window.offset + window.limit) * 3 >= total;
    const std::string rowsSql = std::string("SELECT record FROM records") + (inOrder ? " NOT INDEXED" : "") + where +
                                " ORDER BY " + column + " " + direction + ", id " + direction + " LIMIT ? OFFSET ?";
    auto rows = db.cached(rowsSql);
    if (!rows.ok()) return std::move(rows).takeError();
    sql::StatementUse use(*rows.value());
    bindAll(*use, params);
    const int next = static_cast<int>(params.size()) + 1;
    use->bind(next, window.limit);
    use->bind(next + 1, window.offset);
    bool first = true;
    for (;;) {
      auto row = use->step();
      if (!row.ok()) return std::move(row).takeError();
      if (!row.value()) break;
      // A row that is not readable JSON is left out of the page; it still counts in total.
      if (auto text = use->textView(0); text && isJson(*text)) {
        if (!first) answer += ',';
        answer += *text;
        first = false;
      }
    }
  }
  answer += R"(],"total":)";
  answer += std::to_string(total);
  answer += '}';
  return answer;
}

Status applyDeletions(sql::Database& db, std::int64_t tenant, const std::string& resource,
                      const std::vector<Deletion>& deletions) {
  if (deletions.empty()) return success();
  auto tx = sql::Transaction::begin(db);
  if (!tx.ok()) return std::move(tx).takeError();
  for (const Deletion& d : deletions) {
    if (d.hard) {
      auto stmt = db.cached("DELETE FROM records WHERE tenant_id = ? AND resource = ? AND id = ?");
      if (!stmt.ok()) return std::move(stmt).takeError();
      sql::StatementUse use(*stmt.value());
      use->bind(1, tenant);
      use->bind(2, std::string_view(resource));
      use->bind(3, d.id);
      auto done = use->run();
      if (!done.ok()) return done;
    } else {
      auto stmt = db.cached("UPDATE records SET deleted_at = ? WHERE tenant_id = ? AND resource = ? AND id = ?");
      if (!stmt.ok()) return std::move(stmt).takeError();
      sql::StatementUse use(*stmt.value());
      use->bind(1, std::string_view(d.deletedAt ? *d.deletedAt : std::string("deleted")));
      use->bind(2, tenant);
      use->bind(3, std::string_view(resource));
      use->bind(4, d.id);
      auto done = use->run();
      if (!done.ok()) return done;
    }
  }
  return tx.value().commit();
}

Result<Json> metaGet(sql::Database& db, std::int64_t tenant, const std::string& resource) {
  auto stmt = db.cached(
      "SELECT last_updated_at, last_id, seeded_fy_floor, last_synced_at FROM sync_meta WHERE tenant_id = ?1 AND resource = ?2");
  if (!stmt.ok()) return std::move(stmt).takeError();
  sql::StatementUse use(*stmt.value());
  use->bind(1, tenant);
  use->bind(2, std::string_view(resource));
  auto row = use->step();
  if (!row.ok()) return std::move(row).takeError();
  if (!row.value()) return Json(nullptr);
  auto text = [&](int column) -> Json {
    auto value = use->text(column);
    return value ? Json(*value) : Json(nullptr);
  };
  Json cursor = Json::object();
  cursor["lastUpdatedAt"] = text(0);
  cursor["lastId"] = use->isNull(1) ? Json(nullptr) : Json(use->integer(1));
  cursor["seededFyFloor"] = text(2);
  cursor["lastSyncedAt"] = text(3);
  return cursor;
}

Status metaSet(sql::Database& db, std::int64_t tenant, const std::string& resource, const SyncCursor& cursor) {
  auto stmt = db.cached(
      "INSERT INTO sync_meta (tenant_id, resource, last_updated_at, last_id, seeded_fy_floor, last_synced_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(tenant_id, resource) DO UPDATE SET "
      "last_updated_at = COALESCE(excluded.last_updated_at, sync_meta.last_updated_at), "
      "last_id = COALESCE(excluded.last_id, sync_meta.last_id), "
      "seeded_fy_floor = COALESCE(excluded.seeded_fy_floor, sync_meta.seeded_fy_floor), "
      "last_synced_at = COALESCE(excluded.last_synced_at, sync_meta.last_synced_at)");
  if (!stmt.ok()) return std::move(stmt).takeError();
  sql::StatementUse use(*stmt.value());
  use->bind(1, tenant);
  use->bind(2, std::string_view(resource));
  use->bind(3, cursor.lastUpdatedAt);
  use->bind(4, cursor.lastId);
  use->bind(5, cursor.seededFyFloor);
  use->bind(6, cursor.lastSyncedAt);
  return use->run();
}

}  // namespace tulvar::store
