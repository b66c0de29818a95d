#pragma once

#include "json.h"
#include "result.h"
#include "sqlite.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The offline sales outbox: point-of-sale sales waiting for the server, drained in capture order.
// A sale is claimed just before each send; from then until its answer is marked it is "in flight"
// and cannot be edited or removed, so the body the server may have booked is the body on file.
namespace tulvar::store {

inline constexpr const char* kSaleNotFound = "Sale not found or already invoiced.";
inline constexpr const char* kSaleInFlight =
    "Sale was sent to the server and waits for its answer; it cannot be changed or removed until then.";

// A second enqueue of a known localId (any tenant, any status) changes nothing.
Status saleEnqueue(sql::Database& db, std::int64_t tenant, const std::string& localId, const std::string& idempotencyKey,
                   const Json& payload);
// Queued sales in capture order; absent statuses means all three, unknown texts are dropped.
Result<Json> saleList(sql::Database& db, std::int64_t tenant, const std::optional<std::vector<std::string>>& statuses);
// Edits and removals apply to pending and failed sales that are not in flight; an edit moves the
// row's version on.
Status saleUpdate(sql::Database& db, std::int64_t tenant, const std::string& localId, const Json& payload);
Status saleDelete(sql::Database& db, std::int64_t tenant, const std::string& localId);
Result<Json> saleCounts(sql::Database& db, std::int64_t tenant);
// The sale as it is now, marked in flight (and pending again if it had failed), when it is
// pending or failed; null otherwise.
Result<Json> saleClaim(sql::Database& db, std::int64_t tenant, const std::string& localId);
// Marks end the flight. With a version they apply only to that version of the sale.
Status saleMarkSynced(sql::Database& db, std::int64_t tenant, const std::string& localId,
                      const std::optional<std::string>& serverInvoiceId,
                      const std::optional<std::int64_t>& version = std::nullopt);
Status saleMarkFailed(sql::Database& db, std::int64_t tenant, const std::string& localId, const std::string& error,
                      const std::optional<std::int64_t>& version = std::nullopt);

}  // namespace tulvar::store
