// The vendors an item is bought from: price, lead time, order quantity, the vendor's part number
// and one preferred vendor, kept on the item as `item_vendors`. The preferred vendor becomes the
// item's `vendor_id` (replenishment groups by it), and its price, when above 0, the purchase price.
#include <set>

#include "items/items.h"
#include "resources/engine.h"

namespace tulvar::items {

namespace {

// Reads and edits the list of vendors stored on an item. put validates every row of the submitted
// list and collects all field errors before raising them. It then normalises the rows, makes sure
// at most one row, and exactly one when rows exist, is preferred, and derives the item's vendor_id
// and possibly its purchase price from that row. remove drops one vendor and hands its preference
// to the first remaining one. Both writes save the whole item, run the items family's written hook
// with the old and new bodies, and bump the items resource after the write.
constexpr const char* kItems = "master/items";

json liveRecord(db::Connection& c, int64_t tenant, const char* resource, int64_t id) {
  auto rec = resources::load(c, tenant, resource, id);
  // Missing and soft-deleted records both give null, which callers turn into a 404 or a field
  // error.
  if (!rec || (*rec)["deleted_at"].is_string()) return nullptr;
  return *rec;
}

json liveItem(db::Connection& c, int64_t tenant, int64_t id) {
  json item = liveRecord(c, tenant, kItems, id);
  if (item.is_null()) fail(404, "Item not found");
  return item;
}

// A number the form may leave empty (null or ""), else at least 0.
std::optional<double> amount(const json& row, const char* key, const std::string& path, const char* message, FieldErrors& errs) {
  const json v = row.value(key, json());
  if (v.is_null() || (v.is_string() && v.get<std::string>().empty())) return std::nullopt;
  // A non-numeric value becomes -1 and so reports the message. The number is returned even then,
  // because the caller raises all errors together later.
  double d = util::numberOr(v, -1);
  if (d < 0) errs.add(path, message);
  return d;
}

Response list(Ctx& ctx) {
  ctx.require("items.view");
  auto lease = ctx.app.db.reader();
  return Response::data(liveItem(*lease, ctx.tenant(), ctx.idParam()).value("item_vendors", json::array()));
}

// Replaces the whole list ({vendors: [...]}), as the form's "Save Vendors" sends it.
Response put(Ctx& ctx) {
  ctx.require("items.edit");
  int64_t id = ctx.idParam();
  const json rows = ctx.body().value("vendors", json());
  if (!rows.is_array()) failFields({{"vendors", {"Vendors must be a list"}}});
  int64_t t = ctx.tenant();
  auto r = ctx.write([&](db::Connection& c) {
    json before = liveItem(c, t, id);
    FieldErrors errs;
    json stored = json::array();
    std::set<int64_t> seen;
    int preferred = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      // A row that is not an object is read as empty and so fails with the missing-vendor error.
      const json& row = rows[i].is_object() ? rows[i] : json::object();
      std::string at = "vendors." + std::to_string(i) + ".";
      auto vendorId = util::intOrNull(row.value("vendor_id", json()));
      json vendor = vendorId ? liveRecord(c, t, "master/parties", *vendorId) : json();
      if (!vendorId) {
        errs.add(at + "vendor_id", "Each row must have a vendor selected.");
      } else if (vendor.is_null() || vendor.value("is_vendor", false) != true) {
        errs.add(at + "vendor_id", "Vendor not found");
      } else if (!seen.insert(*vendorId).second) {
        errs.add(at + "vendor_id", "Each vendor can be listed once");
      }
      auto price = amount(row, "price", at + "price", "Price must be 0 or more", errs);
      auto lead = amount(row, "lead_time_days", at + "lead_time_days", "Lead time must be whole days", errs);
      // A fractional value such as 2.5 fails here. A negative value has already failed in amount,
      // with the same message.
      if (lead && *lead != static_cast<double>(static_cast<int64_t>(*lead)))
        errs.add(at + "lead_time_days", "Lead time must be whole days");
      auto minQty = amount(row, "min_order_qty", at + "min_order_qty", "Reorder quantity must be 0 or more", errs);
      bool isPreferred = row.value("is_preferred", json()) == true;
      preferred += isPreferred;
      json part = row.value("vendor_part_no", json());
      stored.push_back({{"vendor_id", vendorId ? json(*vendorId) : json()},
                        {"vendor", vendor.is_null() ? json() : json{{"id", *vendorId}, {"name", vendor.value("name", json())}}},
                        {"price", price ? json(*price) : json()},
                        {"lead_time_days", lead ? json(static_cast<int64_t>(*lead)) : json()},
                        {"min_order_qty", minQty ? json(*minQty) : json()},
                        {"vendor_part_no", part.is_string() && !part.get<std::string>().empty() ? part : json()},
                        {"is_preferred", isPreferred}});
    }
    if (preferred > 1) errs.add("vendors", "Only one vendor can be preferred");
    errs.raiseIfAny();
    // When no row is marked, the first row becomes preferred. An empty list leaves no preferred
    // row.
    if (!stored.empty() && preferred == 0) stored[0]["is_preferred"] = true;
    json item = before;
    item["item_vendors"] = stored;
    // Cleared first, so an empty list leaves the item without a vendor.
    item["vendor_id"] = nullptr;
    for (const auto& v : stored) {
      if (v["is_preferred"] != true) continue;
      item["vendor_id"] = v["vendor_id"];
      // A price of 0 or none leaves the item's purchase price as it was.
      if (v["price"].is_number() && v["price"].get<double>() > 0) item["purchase_price"] = v["price"];
    }
    resources::save(ctx.app, c, t, kItems, id, item);
    // The same follow-up as any item write (a new purchase price values the opening stock again).
    resources::family(kItems)->written(ctx.app, c, t, before, item);
    return Response::data(*resources::load(c, t, kItems, id));
  });
  ctx.app.bump(t, kItems);
  return r;
}

Response remove(Ctx& ctx) {
  ctx.require("items.edit");
  int64_t id = ctx.idParam(0), vendorId = ctx.idParam(1);
  int64_t t = ctx.tenant();
  auto r = ctx.write([&](db::Connection& c) {
    json before = liveItem(c, t, id);
    json item = before;
    json kept = json::array();
    bool found = false, hadPreferred = false;
    for (const auto& v : item.value("item_vendors", json::array())) {
      // Compared as JSON against the route's integer id.
      if (v.value("vendor_id", json()) == vendorId) {
        found = true;
        hadPreferred = v.value("is_preferred", false) == true;
      } else {
        kept.push_back(v);
      }
    }
    if (!found) fail(404, "Vendor not found");
    // The first remaining vendor takes the preference the removed one had.
    if (hadPreferred && !kept.empty()) kept[0]["is_preferred"] = true;
    item["item_vendors"] = kept;
    // Recomputed from the kept rows and null when the list is now empty. The purchase price is not
    // touched on removal.
    item["vendor_id"] = nullptr;
    for (const auto& v : kept)
      if (v["is_preferred"] == true) item["vendor_id"] = v["vendor_id"];
    resources::save(ctx.app, c, t, kItems, id, item);
    resources::family(kItems)->written(ctx.app, c, t, before, item);
    return Response::data(*resources::load(c, t, kItems, id));
  });
  ctx.app.bump(t, kItems);
  return r;
}

}  // namespace

void registerVendorRoutes(App& app) {
  app.router.get("master/items/:id/vendors", list);
  app.router.put("master/items/:id/vendors", put);
  app.router.del("master/items/:id/vendors/:vendor", remove);
}

}  // namespace tulvar::items
