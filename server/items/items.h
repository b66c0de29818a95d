// The item master: its family declaration (codes, field rules, names of what it points at) and
// its calls beyond the generic ones: options, look-up by code, images, stock history and its CSV.
#pragma once

#include <optional>
#include <string>

#include "core/app.h"
#include "imports/imports.h"

namespace tulvar::items {

void declareItemFamily();
void declareTransferFamily();
void declareAdjustmentFamily();
// Stock adjustments and one item's stock in one warehouse (adjustments.cpp).
void registerAdjustmentRoutes(App& app);
// Stores and posts an adjustment of `quantity` in the unit (negative: out), without stock checks.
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
// Registered before the generic item routes, so "options" and "lookup" are never read as ids.
void registerItemRoutes(App& app);

// Adds the names of the records an item points at (units, tax, category, company, price
// categories, warehouses), as screens read them without a second call.
void describe(db::Connection& c, int64_t tenant, json& item);

using imports::csvCell;

// The item import: template columns and how one row becomes an item (import.cpp).
void declareItemImport();

}  // namespace tulvar::items
