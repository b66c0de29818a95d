/*
 * Keeps point-of-sale sales in the pending_sales table, each scoped by tenant id and addressed by
 * local id. Enqueue stores the payload as compact JSON text, and list and claim read rows back
 * through readRow in the fixed kRowColumns order. Edits and removals go through changeOpenSale,
 * which changes only pending or failed rows that are not in flight and uses a second query to tell
 * the caller why nothing changed. Claim sets in_flight and returns the row in one UPDATE …
 * RETURNING. The mark functions then clear in_flight, and when given a version they apply only to
 * that version.
 */
#include "outbox.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tulvar::store {
namespace {

// The statuses saleList can filter on, in the order their placeholders are bound. A requested text
// that is not one of these three matches none of them and is dropped.
constexpr std::array<std::string_view, 3> kStatuses{"pending", "failed", "synced"};

// The columns of an `OutboxRow`, in the order `readRow` expects them.
constexpr std::string_view kRowColumns =
    "local_id, idempotency_key, payload, status, error, server_invoice_id, created_at, version, in_flight";

// Turns the JSON library's throw on a value it cannot write into an Error, so that callers return
// the failure instead of unwinding.
Result<std::string> compact(const Json& value) {
  try {
    return value.dump();
  } catch (const Json::exception& e) {
    return Error{e.what()};
  }
}

// One `OutboxRow` from a statement selecting `kRowColumns`; nullopt for a row that cannot be read.
std::optional<Json> readRow(sql::Statement& stmt) {
  // A null in any of these five columns makes the whole row unreadable, and saleList then skips it
  // instead of failing.
  auto localId = stmt.text(0);
  auto key = stmt.text(1);
  auto payload = stmt.text(2);
  auto status = stmt.text(3);
  auto createdAt = stmt.text(6);
  if (!localId || !key || !payload || !status || !createdAt) return std::nullopt;
  auto optionalText = [&](int column) -> Json {
    auto value = stmt.text(column);
    return value ? Json(*value) : Json(nullptr);
  };
  // Parsing without exceptions gives a discarded value for text that is not JSON. That value is
  // stored as null so a row with a broken payload still lists.
  Json parsed = Json::parse(*payload, nullptr, false);
  Json row = Json::object();
  row["localId"] = *localId;
  row["idempotencyKey"] = *key;
  row["payload"] = parsed.is_discarded() ? Json(nullptr) : std::move(parsed);
  row["status"] = *status;
  row["error"] = optionalText(4);
  row["serverInvoiceId"] = optionalText(5);
  row["createdAt"] = *createdAt;
  row["version"] = stmt.integer(7);
  row["inFlight"] = stmt.integer(8) != 0;
  return row;
}

// Runs a statement that must change a row of a pending or failed sale that is not in flight; when
// none changed, tells an open sale in flight from one that is not open at all.
Status changeOpenSale(sql::Database& db, const char* sqlText, std::int64_t tenant, const std::string& localId,
                      const std::string* payload) {
  {
    // The braces end the first statement's use before the fallback query is prepared and bound.
    auto stmt = db.cached(sqlText);
    if (!stmt.ok()) return std::move(stmt).takeError();
    sql::StatementUse use(*stmt.value());
    use->bind(1, tenant);
    use->bind(2, std::string_view(localId));
    // Only the update text has a ?3; delete passes a null payload and binds two values.
    if (payload != nullptr) use->bind(3, std::string_view(*payload));
    auto done = use->run();
    if (!done.ok()) return done;
    // A nonzero change count means the sale was open and idle. Zero leaves two cases: it is in
    // flight, or it is synced, unknown or another tenant's.
    if (db.changes() != 0) return success();
  }
  // This uses the same filter as the edit, except that in_flight is nonzero. A row here means the
  // sale is open but claimed; no row falls back to kSaleNotFound.
  auto stmt = db.cached(
      "SELECT 1 FROM pending_sales WHERE tenant_id = ?1 AND local_id = ?2 AND status IN ('pending', 'failed') "
      "AND in_flight <> 0");
  if (!stmt.ok()) return std::move(stmt).takeError();
  sql::StatementUse use(*stmt.value());
  use->bind(1, tenant);
  use->bind(2, std::string_view(localId));
  auto row = use->step();
  if (!row.ok()) return std::move(row).takeError();
  return Error{row.value() ? kSaleInFlight : kSaleNotFound};
}

// ?3 carries the invoice id or the error text, and ?4 the optional version, which the SQL tests
// with IS NULL. run succeeds even when no row matches, so marking an unknown sale is not an error.
Status mark(sql::Database& db, const char* sqlText, std::int64_t tenant, const std::string& localId,
            const std::optional<std::string>& third, const std::optional<std::int64_t>& version) {
  auto stmt = db.cached(sqlText);
  if (!stmt.ok()) return std::move(stmt).takeError();
  sql::StatementUse use(*stmt.value());
  use->bind(1, tenant);
  use->bind(2, std::string_view(localId));
  use->bind(3, third);
  use->bind(4, version);
  return use->run();
}

}  // namespace

// The conflict target is local_id alone, not tenant plus local_id. A repeat under any tenant
// therefore inserts nothing and still returns success. A payload that cannot be written fails
// before the table is touched.
Status saleEnqueue(sql::Database& db, std::int64_t tenant, const std::string& localId, const std::string& idempotencyKey,
                   const Json& payload) {
  auto text = compact(payload);
  if (!text.ok()) return std::move(text).takeError();
  auto stmt = db.cached(
      "INSERT INTO pending_sales (tenant_id, local_id, idempotency_key, payload) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT(local_id) DO NOTHING");
  if (!stmt.ok()) return std::move(stmt).takeError();
  sql::StatementUse use(*stmt.value());
  use->bind(1, tenant);
  use->bind(2, std::string_view(localId));
  use->bind(3, std::string_view(idempotencyKey));
  use->bind(4, std::string_view(text.value()));
  return use->run();
}

// wanted follows kStatuses order, so duplicates collapse: {"synced","pending","synced"} becomes
// pending then synced. Requested texts never reach the SQL; only their count of placeholders does.
Result<Json> saleList(sql::Database& db, std::int64_t tenant, const std::optional<std::vector<std::string>>& statuses) {
  std::vector<std::string_view> wanted;
  for (std::string_view s : kStatuses) {
    const bool asked = !statuses || std::find(statuses->begin(), statuses->end(), s) != statuses->end();
    if (asked) wanted.push_back(s);
  }
  Json out = Json::array();
  // Nothing recognised was asked for, so the empty array is returned without a query.
  if (wanted.empty()) return out;

  std::string sqlText = "SELECT ";
  sqlText += kRowColumns;
  sqlText += " FROM pending_sales WHERE tenant_id = ? AND status IN (";
  // For two wanted statuses this yields "IN (?,?)", bound at indexes 2 and 3. The text varies only
  // with the count, so at most three distinct texts enter the cache.
  for (std::size_t i = 0; i < wanted.size(); ++i) sqlText += i == 0 ? "?" : ",?";
  // seq is the insertion order. Edits never change it, so a failed and edited sale keeps its place
  // in the queue.
  sqlText += ") ORDER BY seq ASC";
  auto stmt = db.cached(sqlText);
  if (!stmt.ok()) return std::move(stmt).takeError();
  sql::StatementUse use(*stmt.value());
  use->bind(1, tenant);
  for (std::size_t i = 0; i < wanted.size(); ++i) use->bind(static_cast<int>(i) + 2, wanted[i]);
  for (;;) {
    auto row = use->step();
    if (!row.ok()) return std::move(row).takeError();
    if (!row.value()) break;
    if (auto read = readRow(*use)) out.push_back(std::move(*read));
  }
  return out;
}

// Besides the payload, an edit resets the sale to pending, clears the error and bumps the version.
// A later mark carrying the old version then matches nothing.
Status saleUpdate(sql::Database& db, std::int64_t tenant, const std::string& localId, const Json& payload) {
  auto text = compact(payload);
  if (!text.ok()) return std::move(text).takeError();
  return changeOpenSale(db,
                        "UPDATE pending_sales SET payload = ?3, status = 'pending', error = NULL, version = version + 1 "
                        "WHERE tenant_id = ?1 AND local_id = ?2 AND status IN ('pending', 'failed') AND in_flight = 0",
                        tenant, localId, &text.value());
}

Status saleDelete(sql::Database& db, std::int64_t tenant, const std::string& localId) {
  return changeOpenSale(db,
                        "DELETE FROM pending_sales WHERE tenant_id = ?1 AND local_id = ?2 "
                        "AND status IN ('pending', 'failed') AND in_flight = 0",
                        tenant, localId, nullptr);
}

// One cached statement is stepped once per status, with a fresh use each time. Synced sales are
// not counted.
Result<Json> saleCounts(sql::Database& db, std::int64_t tenant) {
  auto stmt = db.cached("SELECT COUNT(*) FROM pending_sales WHERE tenant_id = ?1 AND status = ?2");
  if (!stmt.ok()) return std::move(stmt).takeError();
  Json out = Json::object();
  for (std::string_view status : {std::string_view("pending"), std::string_view("failed")}) {
    sql::StatementUse use(*stmt.value());
    use->bind(1, tenant);
    use->bind(2, status);
    auto row = use->step();
    if (!row.ok()) return std::move(row).takeError();
    out[std::string(status)] = row.value() ? use->integer(0) : 0;
  }
  return out;
}

Result<Json> saleClaim(sql::Database& db, std::int64_t tenant, const std::string& localId) {
  // One statement: the mark and the row that is sent are the same write, so nothing can change the
  // sale between its reading and its send. A failed sale sent again is pending until it is
  // answered, so that a drain resends it when this answer is lost.
  std::string sqlText =
      "UPDATE pending_sales SET in_flight = 1, status = 'pending' "
      "WHERE tenant_id = ?1 AND local_id = ?2 AND status IN ('pending', 'failed') RETURNING ";
  sqlText += kRowColumns;
  auto stmt = db.cached(sqlText);
  if (!stmt.ok()) return std::move(stmt).takeError();
  sql::StatementUse use(*stmt.value());
  use->bind(1, tenant);
  use->bind(2, std::string_view(localId));
  auto row = use->step();
  if (!row.ok()) return std::move(row).takeError();
  // No returned row means the sale is synced, unknown or another tenant's. The claim does not test
  // in_flight, so claiming the same sale again returns it unchanged.
  if (!row.value()) return Json(nullptr);
  // The row is read before the next step, while its columns are still current.
  std::optional<Json> read = readRow(*use);
  auto done = use->step();  // runs the statement to its end, so the write completes here
  if (!done.ok()) return std::move(done).takeError();
  return read ? std::move(*read) : Json(nullptr);
}

// There is no status condition, so a mark applies to a sale in any status, including one already
// synced.
Status saleMarkSynced(sql::Database& db, std::int64_t tenant, const std::string& localId,
                      const std::optional<std::string>& serverInvoiceId, const std::optional<std::int64_t>& version) {
  return mark(db,
              "UPDATE pending_sales SET status = 'synced', error = NULL, server_invoice_id = ?3, in_flight = 0 "
              "WHERE tenant_id = ?1 AND local_id = ?2 AND (?4 IS NULL OR version = ?4)",
              tenant, localId, serverInvoiceId, version);
}

// server_invoice_id is left as it is, so a synced sale marked failed keeps its invoice number.
Status saleMarkFailed(sql::Database& db, std::int64_t tenant, const std::string& localId, const std::string& error,
                      const std::optional<std::int64_t>& version) {
  return mark(db,
              "UPDATE pending_sales SET status = 'failed', error = ?3, in_flight = 0 "
              "WHERE tenant_id = ?1 AND local_id = ?2 AND (?4 IS NULL OR version = ?4)",
              tenant, localId, error, version);
}

}  // namespace tulvar::store
