#include "stock/stock.h"

#include <map>

#include "books/money.h"
#include "resources/engine.h"

namespace tulvar::stock {

using money::divRound;
using money::Wide;

int64_t baseQty(double quantity, double conversion) {
  return divRound(Wide{money::toMilli(quantity)} * money::toMilli(conversion > 0 ? conversion : 1), 1000);
}

int64_t heldIn(db::Connection& c, int64_t tenant, int64_t item, int64_t warehouse) {
  auto st = c.prepare("SELECT qty FROM stock WHERE tenant_id=? AND item_id=? AND warehouse_id=?");
  st.binds(tenant, item, warehouse);
  return st.step() ? st.getInt(0) : 0;
}

int64_t Ledger::unitCostOf(int64_t itemId) {
  auto st = c_.prepare("SELECT unit_cost FROM item_costs WHERE tenant_id=? AND item_id=?");
  st.binds(tenant_, itemId);
  if (st.step() && st.getInt(0) > 0) return st.getInt(0);
  // Never bought or opened: the item's purchase price stands in for its cost.
  auto item = resources::load(c_, tenant_, "master/items", itemId);
  return item ? money::toPaise(util::numberOr(item->value("purchase_price", json()), 0)) : 0;
}

void Ledger::apply(int64_t itemId, int64_t warehouseId, int64_t qty, int64_t value) {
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
    c_.prepare(
          "UPDATE item_costs SET unit_cost = CASE WHEN qty > 0 AND value > 0 THEN (value * 1000 + qty / 2) / qty "
          "ELSE (? * 1000 + ? / 2) / ? END WHERE tenant_id=? AND item_id=?")
        .binds(value, qty, qty, tenant_, itemId)
        .run();
  }
  touched_.insert(itemId);
}

int64_t Ledger::move(int64_t itemId, int64_t warehouseId, int64_t qty, const std::string& type, const Ref& ref,
                     std::optional<int64_t> value) {
  if (!value) {
    int64_t onHand = 0, worth = 0;
    auto st = c_.prepare("SELECT qty, value FROM item_costs WHERE tenant_id=? AND item_id=?");
    st.binds(tenant_, itemId);
    if (st.step()) {
      onHand = st.getInt(0);
      worth = st.getInt(1);
    }
    int64_t out = -qty;  // thousandths leaving (negative for an unpriced inflow)
    if (out > 0 && onHand >= out) {
      value = -divRound(Wide{worth} * out, onHand);
    } else if (out > 0 && onHand > 0) {
      value = -(worth + divRound(Wide{out - onHand} * unitCostOf(itemId), 1000));
    } else {
      value = -divRound(Wide{out} * unitCostOf(itemId), 1000);
    }
  }
  apply(itemId, warehouseId, qty, *value);
  int64_t unitCost = qty != 0 ? divRound(Wide{*value} * 1000, qty) : 0;
  c_.prepare(
        "INSERT INTO stock_moves (tenant_id, item_id, warehouse_id, qty, value, unit_cost, type, ref_family, ref_id, "
        "ref_number, ref_date, created_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)")
      .binds(tenant_, itemId, warehouseId, qty, *value, unitCost, type, ref.family, ref.id, ref.number, ref.date, app_.stamp())
      .run();
  return *value;
}

std::map<int64_t, int64_t> Ledger::reverse(const std::string& family, int64_t id) {
  struct Row {
    int64_t id, item, warehouse, qty, value, unitCost;
    std::string type, number, date;
  };
  std::vector<Row> rows;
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
    apply(r.item, r.warehouse, -r.qty, -r.value);
    c_.prepare(
          "INSERT INTO stock_moves (tenant_id, item_id, warehouse_id, qty, value, unit_cost, type, ref_family, ref_id, "
          "ref_number, ref_date, created_at, reversed_at, reversal_of) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
        .binds(tenant_, r.item, r.warehouse, -r.qty, -r.value, r.unitCost, r.type + "_reversal", family, id, r.number, r.date,
               now, now, r.id)
        .run();
    c_.prepare("UPDATE stock_moves SET reversed_at=? WHERE id=?").binds(now, r.id).run();
    restored[r.item] -= r.value;
  }
  return restored;
}

void Ledger::flush() {
  if (touched_.empty()) return;
  std::string stamp = app_.stamp();
  for (int64_t itemId : touched_) {
    auto item = resources::load(c_, tenant_, "master/items", itemId);
    if (!item) continue;
    std::map<int64_t, int64_t> byWarehouse;
    auto st = c_.prepare("SELECT warehouse_id, qty FROM stock WHERE tenant_id=? AND item_id=?");
    st.binds(tenant_, itemId);
    while (st.step()) byWarehouse[st.getInt(0)] = st.getInt(1);
    json& whs = (*item)["warehouse_items"];
    if (!whs.is_array()) whs = json::array();
    for (auto& w : whs) {
      auto wid = util::intOrNull(w.value("warehouse_id", json()));
      if (!wid) continue;
      w["current_stock"] = money::quantity(byWarehouse.count(*wid) ? byWarehouse[*wid] : 0);
      byWarehouse.erase(*wid);
    }
    for (const auto& [wid, qty] : byWarehouse) {
      whs.push_back({{"warehouse_id", wid}, {"current_stock", money::quantity(qty)}, {"threshold_qty", 0}, {"opening_qty", 0}});
    }
    int64_t total = 0;
    for (const auto& w : whs) total += money::toMilli(util::numberOr(w.value("current_stock", json()), 0));
    (*item)["total_stock"] = money::quantity(total);
    resources::save(app_, c_, tenant_, "master/items", itemId, *item, stamp);
  }
  touched_.clear();
  app_.bump(tenant_, "master/items");
}

}  // namespace tulvar::stock
