/*
 * Keeps three linked records of goods on hand: a quantity per item and warehouse, a running cost
 * per item (quantity, value and average unit cost), and a journal of stock moves. Quantities are
 * in thousandths of a base unit, and unit costs are values per whole unit. A Ledger either writes
 * each move at once or, while `holding_`, gathers the same changes in `stockMoved_`, `costs_` and
 * `moves_` until `writeHeld` stores them together. `reverse` and `flush` both store the held
 * changes first. `flush` then copies the stored quantities onto each touched item's record, so it
 * must come after the moves it reports.
 */
#include "stock/stock.h"

#include <algorithm>
#include <map>
#include <set>

#include "books/money.h"
#include "resources/engine.h"
#include "resources/jsontext.h"

namespace tulvar::stock {

using money::divRound;
using money::Wide;

// Both figures become thousandths, and the product is scaled back by 1000 and rounded, giving
// thousandths of the base unit. For example, 2.5 boxes of 12 gives 2500 × 12000 / 1000 = 30000,
// which is 30 units. A conversion of zero or less counts as 1.
int64_t baseQty(double quantity, double conversion) {
  return divRound(Wide{money::toMilli(quantity)} * money::toMilli(conversion > 0 ? conversion : 1), 1000);
}

int64_t heldIn(db::Connection& c, int64_t tenant, int64_t item, int64_t warehouse) {
  auto st = c.prepare("SELECT qty FROM stock WHERE tenant_id=? AND item_id=? AND warehouse_id=?");
  st.binds(tenant, item, warehouse);
  // Only the stored row is read, with no row reading as 0.
  return st.step() ? st.getInt(0) : 0;
}

// The first call for an item loads its stored cost row into `costs_`. A default `Cost` is used
// when there is no row. Later calls use and change that copy, and the returned reference stays
// valid as the map grows.
Ledger::Cost& Ledger::heldCost(int64_t itemId) {
  auto it = costs_.find(itemId);
  if (it != costs_.end()) return it->second;
  Cost cost;
  auto st = c_.prepare("SELECT qty, value, unit_cost FROM item_costs WHERE tenant_id=? AND item_id=?");
  st.binds(tenant_, itemId);
  if (st.step()) cost = {st.getInt(0), st.getInt(1), st.getInt(2)};
  return costs_.emplace(itemId, cost).first->second;
}

// A cost is used only when above zero: first the held or stored average, then the item's
// `purchase_price` in paise, then 0 when there is no item record.
int64_t Ledger::unitCostOf(int64_t itemId) {
  if (holding_) {
    if (int64_t held = heldCost(itemId).unitCost; held > 0) return held;
  } else {
    auto st = c_.prepare("SELECT unit_cost FROM item_costs WHERE tenant_id=? AND item_id=?");
    st.binds(tenant_, itemId);
    if (st.step() && st.getInt(0) > 0) return st.getInt(0);
  }
  // Never bought or opened: the item's purchase price stands in for its cost.
  auto item = resources::load(c_, tenant_, "master/items", itemId);
  return item ? money::toPaise(util::numberOr(item->value("purchase_price", json()), 0)) : 0;
}

void Ledger::apply(int64_t itemId, int64_t warehouseId, int64_t qty, int64_t value) {
  // The item is marked so that `flush` refreshes its record.
  touched_.insert(itemId);
  if (holding_) {
    // The same arithmetic as the statements below, on the held figures.
    stockMoved_[{itemId, warehouseId}] += qty;
    Cost& cost = heldCost(itemId);
    cost.qty += qty;
    cost.value += value;
    // Only an inflow changes the average, so an outflow keeps the last unit cost. When the stock
    // or value is not positive afterwards, the inflow alone sets it. For example, qty −1000 and
    // value −500, then +3000 worth 6000, gives qty 2000 and value 5500, so the unit cost is
    // (5,500,000 + 1000) / 2000 = 2750.
    if (qty > 0) {
      cost.unitCost =
          cost.qty > 0 && cost.value > 0 ? (cost.value * 1000 + cost.qty / 2) / cost.qty : (value * 1000 + qty / 2) / qty;
    }
    return;
  }
  c_.prepare(
        "INSERT INTO stock (tenant_id, item_id, warehouse_id, qty) VALUES (?,?,?,?) "
        "ON CONFLICT(tenant_id, item_id, warehouse_id) DO UPDATE SET qty = qty + excluded.qty")
      .binds(tenant_, itemId, warehouseId, qty)
      .run();
  c_.prepare(
        "INSERT INTO item_costs (tenant_id, item_id, qty, value, unit_cost) VALUES (?,?,?,?,0) "
        "ON CONFLICT(tenant_id, item_id) DO UPDATE SET qty = qty + excluded.qty, value = value + excluded.value")
      .binds(tenant_, itemId, qty, value)
      .run();
  // The average cost per base unit, kept for the moments when no stock is left to average.
  if (qty > 0) {
    // This runs after the running totals are added, so the CASE sees the totals after this move.
    c_.prepare(
          "UPDATE item_costs SET unit_cost = CASE WHEN qty > 0 AND value > 0 THEN (value * 1000 + qty / 2) / qty "
          "ELSE (? * 1000 + ? / 2) / ? END WHERE tenant_id=? AND item_id=?")
        .binds(value, qty, qty, tenant_, itemId)
        .run();
  }
}

int64_t Ledger::move(int64_t itemId, int64_t warehouseId, int64_t qty, const std::string& type, const Ref& ref,
                     std::optional<int64_t> value) {
  // An unpriced move is valued from the held or stored totals.
  if (!value) {
    int64_t onHand = 0, worth = 0;
    if (holding_) {
      const Cost& cost = heldCost(itemId);
      onHand = cost.qty;
      worth = cost.value;
    } else {
      auto st = c_.prepare("SELECT qty, value FROM item_costs WHERE tenant_id=? AND item_id=?");
      st.binds(tenant_, itemId);
      if (st.step()) {
        onHand = st.getInt(0);
        worth = st.getInt(1);
      }
    }
    int64_t out = -qty;  // thousandths leaving (negative for an unpriced inflow)
    // With enough on hand, the outflow takes its share of the value. For example, 10000 worth over
    // 4000 on hand, with 1000 leaving, gives −2500.
    if (out > 0 && onHand >= out) {
      value = -divRound(Wide{worth} * out, onHand);
    } else if (out > 0 && onHand > 0) {
      value = -(worth + divRound(Wide{out - onHand} * unitCostOf(itemId), 1000));
    } else {
      value = -divRound(Wide{out} * unitCostOf(itemId), 1000);
    }
  }
  apply(itemId, warehouseId, qty, *value);
  // The move's own value per whole unit, or 0 for a zero quantity.
  int64_t unitCost = qty != 0 ? divRound(Wide{*value} * 1000, qty) : 0;
  if (holding_) {
    // The stamp is taken now, so a held move keeps the time it was made.
    moves_.push_back({itemId, warehouseId, qty, *value, unitCost, type, ref, app_.stamp()});
    return *value;
  }
  c_.prepare(
        "INSERT INTO stock_moves (tenant_id, item_id, warehouse_id, qty, value, unit_cost, type, ref_family, ref_id, "
        "ref_number, ref_date, created_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)")
      .binds(tenant_, itemId, warehouseId, qty, *value, unitCost, type, ref.family, ref.id, ref.number, ref.date, app_.stamp())
      .run();
  return *value;
}

void Ledger::writeHeld() {
  // Movements in statements of up to 64 rows.
  constexpr size_t kChunk = 64;
  // Each statement holds up to 64 rows of 12 parameters, 768 placeholders in all.
  for (size_t at = 0; at < moves_.size(); at += kChunk) {
    size_t n = std::min(kChunk, moves_.size() - at);
    std::string sql =
        "INSERT INTO stock_moves (tenant_id, item_id, warehouse_id, qty, value, unit_cost, type, ref_family, ref_id, "
        "ref_number, ref_date, created_at) VALUES ";
    for (size_t i = 0; i < n; ++i) sql += i ? ",(?,?,?,?,?,?,?,?,?,?,?,?)" : "(?,?,?,?,?,?,?,?,?,?,?,?)";
    auto st = c_.prepare(sql);
    for (size_t i = 0; i < n; ++i) {
      const Move& m = moves_[at + i];
      // Row i fills parameters 12i+1 to 12i+12, in the column order of the statement.
      int p = static_cast<int>(i * 12);
      st.bind(p + 1, tenant_).bind(p + 2, m.item).bind(p + 3, m.warehouse).bind(p + 4, m.qty).bind(p + 5, m.value);
      st.bind(p + 6, m.unitCost).bind(p + 7, m.type).bind(p + 8, m.ref.family).bind(p + 9, m.ref.id);
      st.bind(p + 10, m.ref.number).bind(p + 11, m.ref.date).bind(p + 12, m.createdAt);
    }
    st.run();
  }
  // Held quantities are deltas, added to the stored rows.
  for (const auto& [key, qty] : stockMoved_) {
    c_.prepare(
          "INSERT INTO stock (tenant_id, item_id, warehouse_id, qty) VALUES (?,?,?,?) "
          "ON CONFLICT(tenant_id, item_id, warehouse_id) DO UPDATE SET qty = qty + excluded.qty")
        .binds(tenant_, key.first, key.second, qty)
        .run();
  }
  for (const auto& [item, cost] : costs_) {
    // `costs_` began from the stored row and holds the running totals, so the row is replaced
    // whole rather than added to.
    c_.prepare("INSERT OR REPLACE INTO item_costs (tenant_id, item_id, qty, value, unit_cost) VALUES (?,?,?,?,?)")
        .binds(tenant_, item, cost.qty, cost.value, cost.unitCost)
        .run();
  }
  // The held changes are cleared so that a later write cannot store them twice. Later cost lookups
  // read the stored rows again.
  moves_.clear();
  stockMoved_.clear();
  costs_.clear();
}

std::map<int64_t, int64_t> Ledger::reverse(const std::string& family, int64_t id) {
  if (holding_) writeHeld();  // the moves to put back may still be held
  struct Row {
    int64_t id, item, warehouse, qty, value, unitCost;
    std::string type, number, date;
  };
  std::vector<Row> rows;
  // Reversal rows and moves already reversed are left out, so calling this twice for the same
  // reference puts back nothing the second time.
  auto st = c_.prepare(
      "SELECT id, item_id, warehouse_id, qty, value, unit_cost, type, ref_number, ref_date FROM stock_moves "
      "WHERE tenant_id=? AND ref_family=? AND ref_id=? AND reversed_at IS NULL AND reversal_of IS NULL ORDER BY id");
  st.binds(tenant_, family, id);
  while (st.step()) {
    rows.push_back({st.getInt(0), st.getInt(1), st.getInt(2), st.getInt(3), st.getInt(4), st.getInt(5), st.getText(6),
                    st.getText(7), st.getText(8)});
  }
  std::map<int64_t, int64_t> restored;
  std::string now = app_.stamp();
  for (const auto& r : rows) {
    // The opposite change goes through `apply`, so it is held in memory when holding.
    apply(r.item, r.warehouse, -r.qty, -r.value);
    c_.prepare(
          "INSERT INTO stock_moves (tenant_id, item_id, warehouse_id, qty, value, unit_cost, type, ref_family, ref_id, "
          "ref_number, ref_date, created_at, reversed_at, reversal_of) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
        .binds(tenant_, r.item, r.warehouse, -r.qty, -r.value, r.unitCost, r.type + "_reversal", family, id, r.number, r.date,
               now, now, r.id)
        .run();
    c_.prepare("UPDATE stock_moves SET reversed_at=? WHERE id=?").binds(now, r.id).run();
    // The value put back, per item. A sale move of −2500 gives +2500.
    restored[r.item] -= r.value;
  }
  return restored;
}

namespace {

// The item's record rewritten whole: for a record whose warehouse list lacks a warehouse that now
// holds stock (or has no list at all).
void rewriteStock(App& app, db::Connection& c, int64_t tenant, int64_t itemId, std::map<int64_t, int64_t> byWarehouse,
                  const std::string& stamp) {
  auto item = resources::load(c, tenant, "master/items", itemId);
  if (!item) return;
  json& whs = (*item)["warehouse_items"];
  if (!whs.is_array()) whs = json::array();
  for (auto& w : whs) {
    auto wid = util::intOrNull(w.value("warehouse_id", json()));
    // An entry without a warehouse number is left as it is, but its `current_stock` still counts
    // toward the total.
    if (!wid) continue;
    // A listed warehouse with no stock row is set to 0.
    w["current_stock"] = money::quantity(byWarehouse.count(*wid) ? byWarehouse[*wid] : 0);
    byWarehouse.erase(*wid);
  }
  for (const auto& [wid, qty] : byWarehouse) {
    whs.push_back({{"warehouse_id", wid}, {"current_stock", money::quantity(qty)}, {"threshold_qty", 0}, {"opening_qty", 0}});
  }
  int64_t total = 0;
  for (const auto& w : whs) total += money::toMilli(util::numberOr(w.value("current_stock", json()), 0));
  (*item)["total_stock"] = money::quantity(total);
  resources::save(app, c, tenant, "master/items", itemId, *item, stamp);
}

}  // namespace

void Ledger::flush() {
  if (holding_) writeHeld();
  // With nothing touched there is no record to refresh and no bump.
  if (touched_.empty()) return;
  std::string stamp = app_.stamp();
  for (int64_t itemId : touched_) {
    std::map<int64_t, int64_t> byWarehouse;
    auto st = c_.prepare("SELECT warehouse_id, qty FROM stock WHERE tenant_id=? AND item_id=?");
    st.binds(tenant_, itemId);
    while (st.step()) byWarehouse[st.getInt(0)] = st.getInt(1);
    // Usually every warehouse holding stock is listed on the item already (each entry naming its
    // warehouse by number): the figures are then set in place, without reading the record into a
    // tree or touching its other indexes. Anything else takes the long way.
    std::optional<std::vector<jsontext::Element>> slots;
    {
      auto body = c_.prepare("SELECT body FROM records WHERE id=? AND tenant_id=? AND resource='master/items'");
      body.binds(itemId, tenant_);
      // An item with no record is skipped.
      if (!body.step()) continue;
      slots = jsontext::elements(body.getView(0), "/warehouse_items", "warehouse_id", "current_stock");
    }
    if (!slots) {
      rewriteStock(app_, c_, tenant_, itemId, byWarehouse, stamp);
      continue;
    }
    std::set<int64_t> listed;
    // An empty list, an entry without a number, or a stocked warehouse missing from the list each
    // send the item to `rewriteStock`.
    bool allListed = !slots->empty();
    for (const auto& s : *slots) {
      if (s.first) listed.insert(static_cast<int64_t>(*s.first));
      allListed = allListed && s.first;
    }
    for (const auto& [wid, qty] : byWarehouse) allListed = allListed && listed.count(wid);
    if (!allListed) {
      rewriteStock(app_, c_, tenant_, itemId, byWarehouse, stamp);
      continue;
    }
    std::vector<std::pair<std::string, double>> figures;
    int64_t total = 0;
    for (const auto& s : *slots) {
      // `allListed` makes sure every slot has a number here.
      auto it = byWarehouse.find(static_cast<int64_t>(*s.first));
      int64_t qty = it == byWarehouse.end() ? 0 : it->second;
      // Each figure is written by the entry's position in the list, followed by the total of the
      // figures just set.
      figures.emplace_back("/warehouse_items/" + std::to_string(s.index) + "/current_stock", money::quantity(qty));
      total += qty;
    }
    figures.emplace_back("/total_stock", money::quantity(total));
    resources::setFigures(app_, c_, tenant_, "master/items", itemId, figures, stamp);
  }
  touched_.clear();
  // The item list is bumped once, after all touched items are written.
  app_.bump(tenant_, "master/items");
}

}  // namespace tulvar::stock
