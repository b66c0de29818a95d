// The item master: its family declaration (codes, field rules, names of what it points at) and
// its calls beyond the generic ones: options, look-up by code, images, stock history and its CSV.
#pragma once

#include <optional>
#include <string>

#include "core/app.h"
#include "imports/imports.h"

namespace tulvar::books {
class Posting;
}
namespace tulvar::stock {
class Ledger;
}

namespace tulvar::items {

void declareItemFamily();
void declareTransferFamily();
void declareAdjustmentFamily();
// Stock adjustments and one item's stock in one warehouse (adjustments.cpp).
void registerAdjustmentRoutes(App& app);
// Stores an adjustment of `quantity` in the unit (negative: out) dated `date` and posts it through
// `posting`, without stock checks; the caller flushes (a bulk load holds the writes).
json storeAdjustment(App& app, db::Connection& c, int64_t tenant, std::optional<int64_t> userId, const json& item,
                     const json& warehouse, const json& unitId, double quantity, const std::string& reason,
                     const std::string& remarks, const std::string& date, books::Posting& posting);
// The same dated today, flushed at once.
json bookAdjustment(App& app, db::Connection& c, int64_t tenant, std::optional<int64_t> userId, const json& item,
                    const json& warehouse, const json& unitId, double quantity, const std::string& reason,
                    const std::string& remarks);
// Batches of opening stock with expiry (batches.cpp): kept in step with the item's rows.
void declareBatchFamily();
void registerBatchRoutes(App& app);
void syncBatches(App& app, db::Connection& c, int64_t tenant, const json& item);
// The replenishment queue and its purchase-order bodies (replenishment.cpp).
void registerReplenishmentRoutes(App& app);
// Stock transfers between warehouses (transfers.cpp).
void registerTransferRoutes(App& app);
// Stores a checked transfer (`from_warehouse_id`, `to_warehouse_id`, `date`, `items` with their
// `base_quantity`) and moves its two legs per line through `ledger`; answers its id. The caller
// flushes the ledger.
int64_t storeTransfer(App& app, db::Connection& c, int64_t tenant, std::optional<int64_t> userId, const json& stored,
                      stock::Ledger& ledger);
// The vendors an item is bought from, with the preferred one (vendors.cpp).
void registerVendorRoutes(App& app);
// Variants and their generation from variant attributes (variants.cpp).
void registerVariantRoutes(App& app);
// Registered before the generic item routes, so "options" and "lookup" are never read as ids.
void registerItemRoutes(App& app);

// Adds the names of the records an item points at (units, tax, category, company, price
// categories, warehouses), as screens read them without a second call.
void describe(db::Connection& c, int64_t tenant, json& item);

using imports::csvCell;

// The item import: template columns and how one row becomes an item (import.cpp).
void declareItemImport();

}  // namespace tulvar::items
