// The stock ledger: every movement of an item in base units (thousandths), valued at cost, with
// the document it belongs to. Valuation is a moving weighted average per item over all
// warehouses: goods coming in add their cost, goods going out leave at the average of the moment.
// Per-warehouse stock and the item record's `warehouse_items`/`total_stock` follow the moves.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/app.h"

namespace tulvar::stock {

// The document a movement belongs to.
struct Ref {
  std::string family;  // e.g. "sales/pos-invoices", "opening/items"
  int64_t id = 0;
  std::string number;
  std::string date;  // YYYY-MM-DD
};

class Ledger {
 public:
  Ledger(App& app, db::Connection& c, int64_t tenant) : app_(app), c_(c), tenant_(tenant) {}

  // Moves `qty` thousandths of a base unit (negative: out) and answers the movement's value in
  // paise (negative when goods leave). Incoming goods carry their cost in `value`; outgoing goods
  // leave at the item's average cost, or at its last known cost when no stock is left.
  int64_t move(int64_t itemId, int64_t warehouseId, int64_t qty, const std::string& type, const Ref& ref,
               std::optional<int64_t> value = std::nullopt);

  // Puts back every live movement of a document with an opposite one (kept, both marked).
  // Answers the value restored per item.
  std::map<int64_t, int64_t> reverse(const std::string& family, int64_t id);

  // Writes the stock figures of every item moved (or touched) since the last flush onto its record.
  void flush();
  void touch(int64_t itemId) { touched_.insert(itemId); }

  // For a bulk load: movements, stock and costs are kept in memory and written in a few large
  // statements at the next flush (or reverse), instead of row by row.
  void holdWrites() { holding_ = true; }
  void writeHeld();

 private:
  struct Cost {
    int64_t qty = 0, value = 0, unitCost = 0;
  };
  struct Move {
    int64_t item, warehouse, qty, value, unitCost;
    std::string type;
    Ref ref;
    std::string createdAt;
  };
  int64_t unitCostOf(int64_t itemId);
  Cost& heldCost(int64_t itemId);
  void apply(int64_t itemId, int64_t warehouseId, int64_t qty, int64_t value);

  App& app_;
  db::Connection& c_;
  int64_t tenant_;
  std::set<int64_t> touched_;
  bool holding_ = false;
  std::map<int64_t, Cost> costs_;
  std::map<std::pair<int64_t, int64_t>, int64_t> stockMoved_;
  std::vector<Move> moves_;
};

// Thousandths of a base unit of an item held in a warehouse.
int64_t heldIn(db::Connection& c, int64_t tenant, int64_t item, int64_t warehouse);

// Base quantity in thousandths: quantity x conversion, both read as written.
int64_t baseQty(double quantity, double conversion);

}  // namespace tulvar::stock
