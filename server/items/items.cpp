/*
 * Defines the item master resource: validation, search and status columns, and a write hook. The
 * hook guards opening stock, settles SKU and barcode, attaches names of linked masters, saves
 * again if that changed the body, syncs batches and posts opening stock to the ledger. The same
 * file serves the form's option lists, lookup by barcode or SKU, and the item's image list. That
 * list holds at most eight entries, with one POS image and one primary image. It also serves stock
 * history from the ledger as JSON or CSV, newest first.
 */
#include "items/items.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "books/books.h"
#include "books/money.h"
#include "media/media.h"
#include "resources/engine.h"

namespace tulvar::items {

namespace {

constexpr const char* kItems = "master/items";
// Checked twice in addImage, before the file is stored and again inside the write.
constexpr size_t kMaxImages = 8;

std::string text(const json& b, const char* key) { return util::textOr(b.value(key, json()), ""); }

// All-whitespace text becomes empty instead of reaching substr with npos.
std::string trimmed(std::string s) {
  auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Length is counted in bytes, not characters.
void maxLength(const json& b, FieldErrors& errs, const char* key, size_t max, const char* message) {
  if (text(b, key).size() > max) errs.add(key, message);
}

// A number the form may send as text; null and "" are "not given".
void notNegative(const json& b, FieldErrors& errs, const std::string& path, const char* key, const char* message) {
  const json v = b.value(key, json());
  if (v.is_null() || (v.is_string() && v.get<std::string>().empty())) return;
  double d = util::numberOr(v, std::nan(""));
  if (std::isnan(d) || d < 0) errs.add(path, message);
}

// Errors are keyed by dotted paths such as "units.0.unit_id" or
// "warehouse_items.1.batches.0.expiry_date".
void validate(const json& b, FieldErrors& errs) {
  std::string name = trimmed(text(b, "name"));
  if (name.empty())
    errs.add("name", "Name is required");
  else if (name.size() > 255)
    errs.add("name", "Name must not exceed 255 characters");
  maxLength(b, errs, "sku", 50, "SKU must not exceed 50 characters");
  maxLength(b, errs, "barcode", 50, "Barcode must not exceed 50 characters");
  // Both spellings are checked because settleCodes later moves HSN into hsn_code.
  maxLength(b, errs, "HSN", 255, "HSN must not exceed 255 characters");
  maxLength(b, errs, "hsn_code", 255, "HSN must not exceed 255 characters");
  maxLength(b, errs, "image_path", 255, "Image path must not exceed 255 characters");
  notNegative(b, errs, "purchase_price", "purchase_price", "Purchase price must be positive");
  notNegative(b, errs, "mrp", "mrp", "MRP must be positive");
  notNegative(b, errs, "reorder_qty", "reorder_qty", "Reorder quantity must be 0 or more");
  for (const char* k : {"weight", "length", "width", "height"}) {
    std::string label = k;
    // Capitalises the key for the message: "weight" yields "Weight must be positive".
    label[0] = static_cast<char>(std::toupper(label[0]));
    notNegative(b, errs, k, k, (label + " must be positive").c_str());
  }
  const json units = b.value("units", json());
  // Units are checked only when a non-empty array is sent, so no units at all is accepted.
  if (units.is_array() && !units.empty()) {
    int bases = 0;
    for (size_t i = 0; i < units.size(); ++i) {
      const json& u = units[i];
      std::string at = "units." + std::to_string(i) + ".";
      auto id = util::intOrNull(u.value("unit_id", json()));
      if (!id || *id <= 0) errs.add(at + "unit_id", "Unit is required");
      // The base unit's conversion rate is not checked. Every other unit needs a rate of at least
      // 0.0001.
      if (u.value("is_base", false) == true)
        ++bases;
      else if (util::numberOr(u.value("conversion_rate", json()), 0) < 0.0001)
        errs.add(at + "conversion_rate", "Conversion rate must be greater than 0");
    }
    // Both zero base units and two or more base units fail.
    if (bases != 1) errs.add("units", "Exactly one unit must be marked as base");
  }
  const json prices = b.value("prices", json());
  if (prices.is_array()) {
    for (size_t i = 0; i < prices.size(); ++i) {
      std::string at = "prices." + std::to_string(i) + ".";
      if (!util::intOrNull(prices[i].value("price_category_id", json())))
        errs.add(at + "price_category_id", "Price category is required");
      const json sp = prices[i].value("sale_price", json());
      // A missing key also reads as null, so every price row must carry a sale price.
      if (sp.is_null())
        errs.add(at + "sale_price", "Sale price is required");
      else
        notNegative(prices[i], errs, at + "sale_price", "sale_price", "Sale price must be positive");
    }
  }
  const json whs = b.value("warehouse_items", json());
  if (whs.is_array()) {
    for (size_t i = 0; i < whs.size(); ++i) {
      std::string at = "warehouse_items." + std::to_string(i) + ".";
      if (!util::intOrNull(whs[i].value("warehouse_id", json()))) errs.add(at + "warehouse_id", "Warehouse is required");
      notNegative(whs[i], errs, at + "opening_qty", "opening_qty", "Opening quantity must be positive");
      notNegative(whs[i], errs, at + "threshold_qty", "threshold_qty", "Threshold quantity must be positive");
      const json batches = whs[i].value("batches", json());
      if (!batches.is_array()) continue;
      for (size_t j = 0; j < batches.size(); ++j) {
        std::string bat = at + "batches." + std::to_string(j) + ".";
        std::string mfg = text(batches[j], "manufacturing_date"), exp = text(batches[j], "expiry_date");
        // Dates are compared as text, which orders correctly only while both use the same
        // YYYY-MM-DD form.
        if (!mfg.empty() && !exp.empty() && exp < mfg)
          errs.add(bat + "expiry_date", "Expiry date must be after manufacturing date");
        if (text(batches[j], "batch_number").size() > 255)
          errs.add(bat + "batch_number", "Batch number must not exceed 255 characters");
      }
    }
  }
}

resources::Columns columns(const json& b) {
  resources::Columns c;
  // Status is set only when is_active is a real boolean. Otherwise it is left at the Columns
  // default.
  if (b.contains("is_active") && b["is_active"].is_boolean()) c.status = b["is_active"].get<bool>() ? "active" : "inactive";
  std::string s;
  for (const char* key : {"name", "sku", "barcode"}) {
    std::string v = text(b, key);
    if (!v.empty()) s += (s.empty() ? "" : " ") + v;
  }
  // Non-empty name, SKU and barcode joined by spaces and lowercased: "Pen", "P1" give "pen p1".
  c.search = util::lower(s);
  return c;
}

// Another live item already holding this code, if any.
std::optional<int64_t> holderOf(db::Connection& c, int64_t tenant, const char* key, const std::string& code, int64_t self) {
  // The key is spliced into the SQL and is only ever "sku" or "barcode" here. The code must match
  // the stored text exactly, case included. `self` excludes the item being saved; lookup passes 0
  // so any live item counts.
  auto st = c.prepare(std::string("SELECT id FROM records WHERE tenant_id=? AND resource='master/items' AND deleted_at IS "
                                  "NULL AND id<>? AND json_extract(body,'$.") +
                      key + "')=? LIMIT 1");
  st.binds(tenant, self, code);
  if (st.step()) return st.getInt(0);
  return std::nullopt;
}

// Upper-case base 36 with no padding: 0 gives "0", 36 gives "10", 1295 gives "ZZ".
std::string base36(int64_t n) {
  static const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string s;
  do {
    s.insert(s.begin(), digits[n % 36]);
    n /= 36;
  } while (n > 0);
  return s;
}

// Codes: a blank SKU is made from the item's id; SKU and barcode are each one item's per tenant.
void settleCodes(db::Connection& c, int64_t tenant, json& item) {
  int64_t id = item["id"].get<int64_t>();
  // A non-null HSN replaces hsn_code. HSN is always removed, so only hsn_code is stored.
  if (item.contains("HSN")) {
    if (!item["HSN"].is_null()) item["hsn_code"] = item["HSN"];
    item.erase("HSN");
  }
  std::string sku = trimmed(text(item, "sku"));
  if (sku.empty()) {
    // An item with id 100 gets "SKU-2S". If another item holds that, it tries "SKU-2S-2", then
    // "SKU-2S-3", until one is free.
    sku = "SKU-" + base36(id);
    for (int n = 2; holderOf(c, tenant, "sku", sku, id); ++n) sku = "SKU-" + base36(id) + "-" + std::to_string(n);
  } else if (holderOf(c, tenant, "sku", sku, id)) {
    // A given SKU that clashes is rejected, never renamed.
    failFields({{"sku", {"This SKU is already used by another item."}}});
  }
  item["sku"] = sku;
  std::string barcode = trimmed(text(item, "barcode"));
  if (!barcode.empty() && holderOf(c, tenant, "barcode", barcode, id))
    failFields({{"barcode", {"This barcode is already used by another item."}}});
  // A string barcode is stored trimmed; other types are left as sent.
  if (item.contains("barcode") && item["barcode"].is_string()) item["barcode"] = barcode;
}

// Opening stock stands only while nothing else has moved the item in that warehouse; after
// that, adjustments correct it.
void guardOpenings(db::Connection& c, int64_t tenant, const json& before, const json& after) {
  // A new item has no earlier openings to protect.
  if (before.is_null()) return;
  std::map<int64_t, double> was;
  for (const auto& w : before.value("warehouse_items", json::array()))
    if (auto wid = util::intOrNull(w.value("warehouse_id", json())))
      was[*wid] = util::numberOr(w.value("opening_qty", json()), 0);
  const json whs = after.value("warehouse_items", json::array());
  for (size_t i = 0; i < whs.size(); ++i) {
    auto wid = util::intOrNull(whs[i].value("warehouse_id", json()));
    if (!wid) continue;
    double now = util::numberOr(whs[i].value("opening_qty", json()), 0);
    // Amounts are compared after money::toMilli. A warehouse absent before counts as opening 0, so
    // adding one with a nonzero opening is also a change.
    if (money::toMilli(now) == money::toMilli(was.count(*wid) ? was[*wid] : 0)) continue;
    // Any move in that warehouse other than the item's own opening posting blocks the change.
    auto st = c.prepare(
        "SELECT 1 FROM stock_moves WHERE tenant_id=? AND item_id=? AND warehouse_id=? AND ref_family<>'opening/items' "
        "LIMIT 1");
    st.binds(tenant, after["id"].get<int64_t>(), *wid);
    if (st.step())
      failFields({{"warehouse_items." + std::to_string(i) + ".opening_qty",
                   {"Opening stock can only be changed if no transactions exist for that warehouse."}}});
  }
}

}  // namespace

void describe(db::Connection& c, int64_t tenant, json& item) {
  // Lookups are cached per resource and id, so units repeated across the list load once. An id
  // with no record yields null.
  std::map<std::pair<std::string, int64_t>, json> seen;
  auto named = [&](const std::string& resource, const json& idValue, std::initializer_list<const char*> keys) -> json {
    auto id = util::intOrNull(idValue);
    if (!id) return nullptr;
    auto key = std::make_pair(resource, *id);
    if (!seen.count(key)) {
      json out = nullptr;
      if (auto rec = resources::load(c, tenant, resource, *id)) {
        out = {{"id", *id}};
        for (const char* k : keys) out[k] = rec->value(k, json());
      }
      seen[key] = out;
    }
    return seen[key];
  };
  item["item_category"] = named("master/item-categories", item.value("item_category_id", json()), {"name"});
  item["item_company"] = named("master/item-companies", item.value("item_company_id", json()), {"name"});
  item["tax"] = named("master/taxes", item.value("tax_id", json()), {"name", "rate"});
  item["base_unit"] = named("master/units", item.value("base_unit_id", json()), {"name", "symbol"});
  if (item.value("units", json()).is_array()) {
    for (auto& u : item["units"]) {
      u["unit"] = named("master/units", u.value("unit_id", json()), {"name", "symbol"});
      // When base_unit_id is missing or unresolved, the first unit marked is_base supplies both
      // the id and the details.
      if (u.value("is_base", false) == true && item["base_unit"].is_null()) {
        item["base_unit_id"] = u.value("unit_id", json());
        item["base_unit"] = u["unit"];
      }
    }
  }
  if (item.value("prices", json()).is_array()) {
    for (auto& p : item["prices"])
      p["price_category"] = named("master/price-categories", p.value("price_category_id", json()), {"name"});
  }
  if (item.value("warehouse_items", json()).is_array()) {
    for (auto& w : item["warehouse_items"])
      w["warehouse"] = named("master/warehouses", w.value("warehouse_id", json()), {"name"});
  }
}

void declareItemFamily() {
  // The item's dependent families (transfers, adjustments, batches and the import) are declared
  // with it.
  declareTransferFamily();
  declareAdjustmentFamily();
  declareBatchFamily();
  declareItemImport();
  resources::declare({.name = kItems,
                      .permission = "items",
                      .writable = true,
                      .flags = {{"is_available_on_pos", "$.is_available_on_pos"}, {"is_pos_favourite", "$.is_pos_favourite"}},
                      .idLists = {{"item_category_ids", "CAST(json_extract(body,'$.item_category_id') AS INTEGER) IN (%s)"},
                                  {"warehouse_ids",
                                   "EXISTS (SELECT 1 FROM json_each(body,'$.warehouse_items') w WHERE "
                                   "CAST(json_extract(w.value,'$.warehouse_id') AS INTEGER) IN (%s))"}},
                      .columns = columns,
                      .validate = validate,
                      .owned = {"total_stock", "item_vendors", "variants"},
                      .written = [](App& app, db::Connection& c, int64_t tenant, const json& before, const json& after) {
                        // Runs first, so a blocked opening change fails before codes are settled
                        // or anything is saved.
                        guardOpenings(c, tenant, before, after);
                        json item = after;
                        settleCodes(c, tenant, item);
                        describe(c, tenant, item);
                        int64_t id = item["id"].get<int64_t>();
                        // A second save happens only when settling codes or describing changed the
                        // body.
                        if (item != after) resources::save(app, c, tenant, kItems, id, item);
                        // Uses the settled and described item, so batch records get the resolved
                        // warehouse details.
                        syncBatches(app, c, tenant, item);
                        // Stock shown per warehouse is the ledger's, whatever the body said.
                        books::Posting posting(app, c, tenant);
                        // Reduces warehouse_items to [warehouse_id, opening_qty] pairs. Reordering
                        // rows therefore also counts as a change.
                        auto openings = [](const json& it) {
                          json out = json::array();
                          for (const auto& w : it.value("warehouse_items", json::array()))
                            out.push_back({w.value("warehouse_id", json()), w.value("opening_qty", json())});
                          return out;
                        };
                        // Opening stock is re-posted on creation, when any warehouse or opening
                        // quantity pair differs, or when the purchase price changes.
                        if (before.is_null() || openings(before) != openings(item) ||
                            before.value("purchase_price", json()) != item.value("purchase_price", json())) {
                          posting.postItemOpening(item, app.stamp().substr(0, 10));
                        }
                        posting.stock().touch(id);
                        posting.flush();
                      }});
}

namespace {

json liveItem(db::Connection& c, int64_t tenant, int64_t id) {
  auto item = resources::load(c, tenant, kItems, id);
  // A soft-deleted item is treated as absent.
  if (!item || (*item)["deleted_at"].is_string()) fail(404, "Item not found");
  return *item;
}

json optionRows(db::Connection& c, int64_t tenant, const std::string& resource, std::initializer_list<const char*> keys,
                const std::string& extra = "") {
  // `extra` is appended as raw SQL after the base filters. Rows are sorted by the search column,
  // then id.
  auto st = c.prepare("SELECT id, body FROM records WHERE tenant_id=? AND resource=? AND deleted_at IS NULL " + extra +
                      " ORDER BY search, id");
  st.binds(tenant, resource);
  json rows = json::array();
  while (st.step()) {
    json body = json::parse(st.getText(1), nullptr, false);
    // A record without is_active counts as active; only an explicit false is skipped.
    if (body.value("is_active", true) == false) continue;
    json row = {{"id", st.getInt(0)}};
    for (const char* k : keys) row[k] = body.value(k, json());
    rows.push_back(std::move(row));
  }
  return rows;
}

Response options(Ctx& ctx) {
  ctx.require("items.view");
  auto lease = ctx.app.db.reader();
  auto& c = *lease;
  int64_t t = ctx.tenant();
  return Response::data({
      {"item_categories", optionRows(c, t, "master/item-categories", {"name", "image_path"})},
      {"item_companies", optionRows(c, t, "master/item-companies", {"name"})},
      {"units", optionRows(c, t, "master/units", {"name", "symbol", "uqc_code"})},
      {"taxes", optionRows(c, t, "master/taxes", {"name", "rate"})},
      {"price_categories", optionRows(c, t, "master/price-categories", {"name", "is_default"})},
      {"warehouses", optionRows(c, t, "master/warehouses", {"name", "location"})},
      {"vendors", optionRows(c, t, "master/parties", {"name", "phone", "gstin"}, "AND json_extract(body,'$.is_vendor')=1")},
  });
}

Response lookup(Ctx& ctx) {
  ctx.require("items.view");
  std::string code = trimmed(ctx.q("code").value_or(""));
  // A blank code matches nothing and returns 404 without querying.
  if (code.empty()) fail(404, "Item not found");
  auto lease = ctx.app.db.reader();
  // A barcode names one item more surely than a SKU, so it is tried first.
  for (const char* key : {"barcode", "sku"}) {
    if (auto id = holderOf(*lease, ctx.tenant(), key, code, 0)) return Response::data(liveItem(*lease, ctx.tenant(), *id));
  }
  fail(404, "Item not found");
}

// ---- images ----

bool formFlag(const Request& req, const char* name) {
  // The first form part with that name decides; only "1" and "true" count as set.
  for (const auto& p : req.form)
    if (p.name == name) return p.content == "1" || p.content == "true";
  return false;
}

// POS and store flags belong to one image each; the first image takes both when no image has them.
void settleImages(json& item, std::optional<int64_t> posTo, std::optional<int64_t> primaryTo) {
  json& images = item["images"];
  if (!images.is_array()) images = json::array();
  for (auto& im : images) {
    if (posTo) im["is_pos_image"] = im["id"] == *posTo;
    if (primaryTo) im["is_primary"] = im["id"] == *primaryTo;
  }
  auto any = [&](const char* flag) {
    for (const auto& im : images)
      if (im.value(flag, false) == true) return true;
    return false;
  };
  if (!images.empty()) {
    if (!any("is_pos_image")) images[0]["is_pos_image"] = true;
    if (!any("is_primary")) images[0]["is_primary"] = true;
  }
  item["image_path"] = nullptr;
  for (const auto& im : images)
    if (im.value("is_primary", false) == true) item["image_path"] = im["image_path"];
}

Response addImage(Ctx& ctx) {
  // Either create or edit permission allows this. With neither, require("items.edit") refuses.
  if (!ctx.can("items.create") && !ctx.can("items.edit")) ctx.require("items.edit");
  int64_t id = ctx.idParam();
  FieldErrors errors;
  const char* extension = nullptr;
  const FormPart* image = checkedImage(ctx.req, errors, extension);
  errors.raiseIfAny();
  {
    auto lease = ctx.app.db.reader();
    json item = liveItem(*lease, ctx.tenant(), id);
    // Checked before the file is stored so a full item stores nothing. It is checked again inside
    // the write because another upload may land in between.
    if (item.value("images", json::array()).size() >= kMaxImages) fail(422, "An item can have at most 8 images.", "image_limit");
  }
  const std::string url = storeImage(ctx, *image, extension);
  bool pos = formFlag(ctx.req, "is_pos_image"), primary = formFlag(ctx.req, "is_primary");
  auto r = ctx.write([&](db::Connection& c) {
    json item = liveItem(c, ctx.tenant(), id);
    json& images = item["images"];
    if (!images.is_array()) images = json::array();
    if (images.size() >= kMaxImages) fail(422, "An item can have at most 8 images.", "image_limit");
    int64_t next = 1;
    // The new id is one more than the highest present: ids 1 and 3 give 4. An id is reused only if
    // the highest one was removed.
    for (const auto& im : images) next = std::max<int64_t>(next, util::intOrNull(im.value("id", json())).value_or(0) + 1);
    int64_t order = 0;
    // When several sort_order parts are sent the last one wins; non-numeric text gives 0.
    for (const auto& p : ctx.req.form)
      if (p.name == "sort_order") order = util::intOrNull(json(p.content)).value_or(0);
    images.push_back({{"id", next},
                      {"image_path", url},
                      {"urls", {{"md", url}}},
                      {"is_pos_image", false},
                      {"is_primary", false},
                      {"sort_order", order}});
    settleImages(item, pos ? std::optional<int64_t>(next) : std::nullopt, primary ? std::optional<int64_t>(next) : std::nullopt);
    resources::save(ctx.app, c, ctx.tenant(), kItems, id, item);
    for (const auto& im : item["images"])
      if (im["id"] == next) return Response::data(im, 201);
    return Response::data(item["images"].back(), 201);
  });
  ctx.app.bump(ctx.tenant(), kItems);
  return r;
}

Response changeImage(Ctx& ctx, bool remove) {
  ctx.require("items.edit");
  int64_t id = ctx.idParam(0), imageId = ctx.idParam(1);
  json patch = remove ? json::object() : ctx.body();
  auto r = ctx.write([&](db::Connection& c) {
    json item = liveItem(c, ctx.tenant(), id);
    json& images = item["images"];
    if (!images.is_array()) images = json::array();
    auto it = std::find_if(images.begin(), images.end(), [&](const json& im) { return im.value("id", json()) == imageId; });
    if (it == images.end()) fail(404, "Image not found");
    std::optional<int64_t> pos, primary;
    if (remove) {
      images.erase(it);
    } else {
      // Setting a flag true moves it to this image. Setting it false clears only this image, after
      // which settleImages hands the flag to the first image if no image holds it.
      if (patch.value("is_pos_image", false) == true) pos = imageId;
      if (patch.value("is_primary", false) == true) primary = imageId;
      if (patch.contains("is_pos_image") && patch["is_pos_image"] == false) (*it)["is_pos_image"] = false;
      if (patch.contains("is_primary") && patch["is_primary"] == false) (*it)["is_primary"] = false;
      if (patch.contains("sort_order")) (*it)["sort_order"] = patch["sort_order"];
    }
    // Removing the image that held a flag likewise passes that flag to the first remaining image.
    settleImages(item, pos, primary);
    resources::save(ctx.app, c, ctx.tenant(), kItems, id, item);
    return Response::data(*resources::load(c, ctx.tenant(), kItems, id));
  });
  ctx.app.bump(ctx.tenant(), kItems);
  return r;
}

// ---- stock history ----

// The screens' names for the ledger's move types.
std::string kindOf(const std::string& moveType) {
  std::string t = moveType;
  // Cuts everything from "_reversal" on, so "sale_reversal" reads as "sale".
  if (auto at = t.find("_reversal"); at != std::string::npos) t = t.substr(0, at);
  return t;
}

json transactions(Ctx& ctx, int64_t id) {
  ctx.require("items.view");
  // The defaults span every date. from and to are format-checked only when actually given.
  auto from = ctx.q("from").value_or("0000-01-01"), to = ctx.q("to").value_or("9999-12-31");
  for (const auto& [key, v] : {std::pair{"from", from}, std::pair{"to", to}}) {
    if (ctx.q(key) && !util::isIsoDate(v)) failFields({{key, {"The date must be in YYYY-MM-DD form."}}});
  }
  int64_t warehouse = util::intOrNull(json(ctx.q("warehouse_id").value_or(""))).value_or(0);
  std::string type = ctx.q("type").value_or("");
  auto lease = ctx.app.db.reader();
  auto& c = *lease;
  json item = liveItem(c, ctx.tenant(), id);
  json unit = item.value("base_unit", json());
  auto ledger = books::stockLedger(c, ctx.tenant(), id, from, to, warehouse);
  std::map<int64_t, json> warehouses;
  json rows = json::array();
  // Newest first; each row keeps the balance after it in the ledger's order.
  for (auto r = ledger.rows.rbegin(); r != ledger.rows.rend(); ++r) {
    std::string kind = kindOf(r->type);
    if (!type.empty() && kind != type) continue;
    if (!warehouses.count(r->warehouseId)) {
      auto w = resources::load(c, ctx.tenant(), "master/warehouses", r->warehouseId);
      warehouses[r->warehouseId] = {{"id", r->warehouseId}, {"name", w ? w->value("name", json()) : json()}};
    }
    rows.push_back({{"id", r->moveId},
                    {"date", r->date},
                    {"created_at", r->createdAt},
                    {"type", kind},
                    {"warehouse_id", r->warehouseId},
                    {"warehouse", warehouses[r->warehouseId]},
                    {"reference_type", r->family},
                    {"reference_id", r->docId},
                    {"reference_number", r->number},
                    {"quantity", money::quantity(r->qty)},
                    {"unit", unit},
                    {"balance", money::quantity(r->runningQty)},
                    {"is_voided", r->reversed},
                    {"is_reversal", r->reversal},
                    {"remarks", r->reversal ? "Reversal" : ""}});
  }
  return {{"item", {{"id", id}, {"name", item.value("name", json())}, {"sku", item.value("sku", json())}}},
          {"opening_balance", money::quantity(ledger.openingQty)},
          {"closing_balance", money::quantity(ledger.closingQty)},
          {"transactions", rows}};
}

// A quantity as people write it: 12, -0.125, never 12.0.
std::string qtyCell(const json& v) {
  char buf[48];
  // Formats to three decimals and trims: 12 gives "12.000" then "12", -0.125 stays "-0.125", and
  // -0.0001 gives "-0" which becomes "0".
  std::snprintf(buf, sizeof buf, "%.3f", util::numberOr(v, 0));
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

Response exportTransactions(Ctx& ctx) {
  int64_t id = ctx.idParam();
  json data = transactions(ctx, id);
  std::string csv = "Date,Time,Type,Warehouse,Reference,Quantity,Unit,Balance,Status,Remarks\r\n";
  auto cell = [](const json& v) { return csvCell(v.is_string() ? v.get<std::string>() : v.is_null() ? "" : v.dump()); };
  for (const auto& r : data["transactions"]) {
    // A reversal row reads "Reversal" even when also voided; a voided original reads "Deleted".
    std::string status = r["is_reversal"] == true ? "Reversal" : r["is_voided"] == true ? "Deleted" : "";
    // The unit shows its symbol, falling back to its name.
    const json unit = r["unit"].is_object() ? r["unit"].value("symbol", r["unit"].value("name", json())) : json();
    std::string stamp = r.value("created_at", std::string());
    // Time is taken from characters 11 to 18 of created_at when the stamp is at least 19 long,
    // otherwise left blank.
    csv += cell(r["date"]) + "," + csvCell(stamp.size() >= 19 ? stamp.substr(11, 8) : "") + "," + cell(r["type"]) + "," +
           cell(r["warehouse"].value("name", json())) + "," + cell(r["reference_number"]) + "," + qtyCell(r["quantity"]) + "," +
           cell(unit) + "," + qtyCell(r["balance"]) + "," + csvCell(status) + "," + cell(r["remarks"]) + "\r\n";
  }
  Response resp;
  resp.body = std::move(csv);
  resp.contentType = "text/csv; charset=utf-8";
  resp.headers.emplace_back("Content-Disposition", "attachment; filename=\"stock_ledger_" + std::to_string(id) + ".csv\"");
  return resp;
}

}  // namespace

void registerItemRoutes(App& app) {
  // Routes of the item's dependent families register with the item's own.
  registerTransferRoutes(app);
  registerAdjustmentRoutes(app);
  registerBatchRoutes(app);
  registerReplenishmentRoutes(app);
  registerVendorRoutes(app);
  registerVariantRoutes(app);
  app.router.get("master/items/options", options);
  app.router.get("master/items/lookup", lookup);
  app.router.post("master/items/:id/images", addImage);
  app.router.patch("master/items/:id/images/:image", [](Ctx& ctx) { return changeImage(ctx, false); });
  app.router.del("master/items/:id/images/:image", [](Ctx& ctx) { return changeImage(ctx, true); });
  app.router.get("master/items/:id/transactions", [](Ctx& ctx) { return Response::data(transactions(ctx, ctx.idParam())); });
  app.router.get("master/items/:id/transactions/export", exportTransactions);
}

}  // namespace tulvar::items
