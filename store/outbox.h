#pragma once

#include "json.h"
#include "result.h"
#include "sqlite.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The offline sales outbox: point-of-sale sales waiting for the server, drained in capture order.
namespace tulvar::store {

inline constexpr const char* kSaleNotFound = "Sale not found or already invoiced.";

// A second enqueue of a known localId (any tenant, any status) changes nothing.
Status saleEnqueue(sql::Database& db, std::int64_t tenant, const std::string& localId, const std::string& idempotencyKey,
                   const Json& payload);
// Queued sales in capture order; absent statuses means all three, unknown texts are dropped.
Result<Json> saleList(sql::Database& db, std::int64_t tenant, const std::optional<std::vector<std::string>>& statuses);
Status saleUpdate(sql::Database& db, std::int64_t tenant, const std::string& localId, const Json& payload);
Status saleDelete(sql::Database& db, std::int64_t tenant, const std::string& localId);
Result<Json> saleCounts(sql::Database& db, std::int64_t tenant);
Status saleMarkSynced(sql::Database& db, std::int64_t tenant, const std::string& localId,
                      const std::optional<std::string>& serverInvoiceId);
Status saleMarkFailed(sql::Database& db, std::int64_t tenant, const std::string& localId, const std::string& error);

}  // namespace tulvar::store
