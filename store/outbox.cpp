#include "outbox.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tulvar::store {
namespace {

constexpr std::array<std::string_view, 3> kStatuses{"pending", "failed", "synced"};

Result<std::string> compact(const Json& value) {
  try {
    return value.dump();
  } catch (const Json::exception& e) {
    return Error{e.what()};
  }
}

// Runs a statement that must change a row of a pending or failed sale.
Status changeOpenSale(sql::Database& db, const char* sqlText, std::int64_t tenant, const std::string& localId,
                      const std::string* payload) {
  auto stmt = db.cached(sqlText);
  if (!stmt.ok()) return std::move(stmt).takeError();
  sql::StatementUse use(*stmt.value());
  use->bind(1, tenant);
  use->bind(2, std::string_view(localId));
  if (payload != nullptr) use->bind(3, std::string_view(*payload));
  auto done = use->run();
  if (!done.ok()) return done;
  if (db.changes() == 0) return Error{kSaleNotFound};
  return success();
}

Status runWith(sql::Database& db, const char* sqlText, std::int64_t tenant, const std::string& localId,
               const std::optional<std::string>& third) {
  auto stmt = db.cached(sqlText);
  if (!stmt.ok()) return std::move(stmt).takeError();
  sql::StatementUse use(*stmt.value());
  use->bind(1, tenant);
  use->bind(2, std::string_view(localId));
  use->bind(3, third);
  return use->run();
}

}  // namespace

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

Result<Json> saleList(sql::Database& db, std::int64_t tenant, const std::optional<std::vector<std::string>>& statuses) {
  std::vector<std::string_view> wanted;
  for (std::string_view s : kStatuses) {
    const bool asked = !statuses || std::find(statuses->begin(), statuses->end(), s) != statuses->end();
    if (asked) wanted.push_back(s);
  }
  Json out = Json::array();
  if (wanted.empty()) return out;

  std::string sqlText =
      "SELECT local_id, idempotency_key, payload, status, error, server_invoice_id, created_at FROM pending_sales "
      "WHERE tenant_id = ? AND status IN (";
  for (std::size_t i = 0; i < wanted.size(); ++i) sqlText += i == 0 ? "?" : ",?";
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
    auto localId = use->text(0);
    auto key = use->text(1);
    auto payload = use->text(2);
    auto status = use->text(3);
    auto createdAt = use->text(6);
    if (!localId || !key || !payload || !status || !createdAt) continue;  // not a readable row
    auto optionalText = [&](int column) -> Json {
      auto value = use->text(column);
      return value ? Json(*value) : Json(nullptr);
    };
    Json parsed = Json::parse(*payload, nullptr, false);
    Json row_ = Json::object();
    row_["localId"] = *localId;
    row_["idempotencyKey"] = *key;
    row_["payload"] = parsed.is_discarded() ? Json(nullptr) : std::move(parsed);
    row_["status"] = *status;
    row_["error"] = optionalText(4);
    row_["serverInvoiceId"] = optionalText(5);
    row_["createdAt"] = *createdAt;
    out.push_back(std::move(row_));
  }
  return out;
}

Status saleUpdate(sql::Database& db, std::int64_t tenant, const std::string& localId, const Json& payload) {
  auto text = compact(payload);
  if (!text.ok()) return std::move(text).takeError();
  return changeOpenSale(db,
                        "UPDATE pending_sales SET payload = ?3, status = 'pending', error = NULL "
                        "WHERE tenant_id = ?1 AND local_id = ?2 AND status IN ('pending', 'failed')",
                        tenant, localId, &text.value());
}

Status saleDelete(sql::Database& db, std::int64_t tenant, const std::string& localId) {
  return changeOpenSale(db,
                        "DELETE FROM pending_sales WHERE tenant_id = ?1 AND local_id = ?2 AND status IN ('pending', 'failed')",
                        tenant, localId, nullptr);
}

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

Status saleMarkSynced(sql::Database& db, std::int64_t tenant, const std::string& localId,
                      const std::optional<std::string>& serverInvoiceId) {
  return runWith(db,
                 "UPDATE pending_sales SET status = 'synced', error = NULL, server_invoice_id = ?3 "
                 "WHERE tenant_id = ?1 AND local_id = ?2",
                 tenant, localId, serverInvoiceId);
}

Status saleMarkFailed(sql::Database& db, std::int64_t tenant, const std::string& localId, const std::string& error) {
  return runWith(db, "UPDATE pending_sales SET status = 'failed', error = ?3 WHERE tenant_id = ?1 AND local_id = ?2", tenant,
                 localId, error);
}

}  // namespace tulvar::store
