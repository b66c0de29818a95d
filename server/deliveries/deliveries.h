// Deliveries ("deliveries"): goods on their way to a customer, whatever document raised them (a
// sales invoice, a sales order, a store order, a delivery note). Each moves through its status
// machine — forward moves and one-step reverts only — and is assigned to an agent (a user of the
// business). The linked invoice or order carries the delivery's progress as its `delivery_status`.
#pragma once

#include <string>

#include "core/app.h"

namespace tulvar::deliveries {

inline constexpr const char* kFamily = "deliveries";

enum class Move { None, Forward, Revert };
// What a move from one status to another is: one of the forward moves, a one-step revert, or
// neither (refused).
Move moveKind(const std::string& from, const std::string& to);

// Stores a new delivery inside the caller's write transaction and answers it as stored. `delivery`
// carries at least `source_type`, `source_id` and `party` {id, name, phone}; the status defaults to
// "pending", and every status it starts in is stamped as reached.
json raise(App& app, db::Connection& c, int64_t tenant, json delivery, const std::string& stamp = {});

void declareFamily();
void registerRoutes(App& app);

// Demo deliveries in every status, raised from the tenant's delivery invoices.
void seedDemo(App& app, db::Connection& c, int64_t tenant, const std::vector<int64_t>& agents);

}  // namespace tulvar::deliveries
