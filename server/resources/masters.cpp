// The small masters (taxes, units, warehouses, price categories, routes, transporters, item
// categories, item companies, variant attributes): their declarations, field rules and the few
// calls beyond the generic ones.
#include "resources/masters.h"

#include <array>
#include <cmath>

#include "media/media.h"
#include "resources/engine.h"

namespace tulvar::resources {

namespace {

// Only spaces, tabs, CR and LF are stripped. "  Box \n" becomes "Box", and text that is all white
// space becomes empty.
std::string trimmed(const json& v) {
  std::string s = util::textOr(v, "");
  auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  auto b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Length is measured in bytes after trimming, so a multibyte character counts more than once. At
// most one message is added per key: the missing one wins over the too-long one.
void requireText(const json& b, FieldErrors& errs, const char* key, const char* required, size_t max = 255,
                 const char* tooLong = "Name must not exceed 255 characters") {
  std::string v = trimmed(b.value(key, json()));
  if (v.empty()) {
    errs.add(key, required);
  } else if (v.size() > max) {
    errs.add(key, tooLong);
  }
}

// Unlike requireText, the value is not trimmed, so surrounding spaces count toward the limit. An
// absent key is read through util::textOr with an empty fallback.
void optionalMax(const json& b, FieldErrors& errs, const char* key, size_t max, const char* message) {
  if (util::textOr(b.value(key, json()), "").size() > max) errs.add(key, message);
}

// The status is set only when is_active is a real boolean. Otherwise it keeps the default of
// Columns. The search column joins the non-empty searchable values with single spaces and
// lowercases them: name "Kg" and symbol "KG" give "kg kg".
Columns masterColumns(const json& b, std::initializer_list<std::string> searchable) {
  Columns c;
  if (b.contains("is_active") && b["is_active"].is_boolean()) c.status = b["is_active"].get<bool>() ? "active" : "inactive";
  std::string s;
  for (const auto& key : searchable) {
    std::string v = util::textOr(b.value(key, json()), "");
    if (!v.empty()) s += (s.empty() ? "" : " ") + v;
  }
  c.search = util::lower(s);
  return c;
}

// Live (not deleted) records of `resource` whose JSON matches `condition` on the given id.
bool referenced(db::Connection& c, int64_t tenant, const std::string& resource, const std::string& condition, int64_t id) {
  // `condition` is pasted inside parentheses and must refer to the id as ?3, the third bound
  // parameter after tenant and resource. Soft-deleted rows never count, and LIMIT 1 makes this a
  // pure existence test.
  auto st =
      c.prepare("SELECT 1 FROM records WHERE tenant_id=? AND resource=? AND deleted_at IS NULL AND (" + condition + ") LIMIT 1");
  st.binds(tenant, resource);
  st.bind(3, id);
  return st.step();
}

// A master still named by an item (or, for a warehouse, still holding stock) cannot go: the
// documents and stock that point at it would lose their meaning.
std::optional<std::string> itemUse(db::Connection& c, int64_t tenant, int64_t id, const std::string& condition,
                                   const std::string& message) {
  // Only live items are searched. The message is returned as given, so an empty message still
  // yields an engaged optional.
  if (referenced(c, tenant, "master/items", condition, id)) return message;
  return std::nullopt;
}

// An item uses a tax either through its own tax_id or through the tax_id of any entry in its
// prices array. CAST lets an id stored as text or as a number match the bound integer.
const std::string kTaxUse =
    "CAST(json_extract(body,'$.tax_id') AS INTEGER)=?3 OR EXISTS (SELECT 1 FROM json_each(body,'$.prices') t "
    "WHERE CAST(json_extract(t.value,'$.tax_id') AS INTEGER)=?3)";
// An item uses a unit either as its base unit or through the unit_id of any entry in its units
// array.
const std::string kUnitUse =
    "CAST(json_extract(body,'$.base_unit_id') AS INTEGER)=?3 OR EXISTS (SELECT 1 FROM json_each(body,'$.units') u "
    "WHERE CAST(json_extract(u.value,'$.unit_id') AS INTEGER)=?3)";

// These masters validate only a name, with requireText's default 255-byte limit. `required` is
// copied into a string captured by the lambda, so the validator does not depend on the caller's
// pointer staying valid. With no inUse given, deletion is never blocked here.
void declareSimple(const std::string& name, const std::string& permission, const char* required,
                   std::function<std::optional<std::string>(db::Connection&, int64_t, int64_t)> inUse = nullptr) {
  std::string req = required;
  declare({.name = name,
           .permission = permission,
           .writable = true,
           .columns = [](const json& b) { return masterColumns(b, {"name"}); },
           .validate = [req](const json& b, FieldErrors& errs) { requireText(b, errs, "name", req.c_str()); },
           .inUse = std::move(inUse)});
}

// The GST unit quantity codes, as the returns name them.
const std::vector<std::array<const char*, 3>>& systemUnits() {
  // A function-local static, built on first use and shared afterwards. Each row is read as name,
  // symbol and code by the system-units route.
  static const std::vector<std::array<const char*, 3>> units = {{"Bags", "BAG", "BAG"},
                                                                {"Bale", "BAL", "BAL"},
                                                                {"Bundles", "BDL", "BDL"},
                                                                {"Buckles", "BKL", "BKL"},
                                                                {"Billions of Units", "BOU", "BOU"},
                                                                {"Box", "BOX", "BOX"},
                                                                {"Bottles", "BTL", "BTL"},
                                                                {"Bunches", "BUN", "BUN"},
                                                                {"Cans", "CAN", "CAN"},
                                                                {"Cubic Meters", "CBM", "CBM"},
                                                                {"Cubic Centimeters", "CCM", "CCM"},
                                                                {"Centimeters", "CMS", "CMS"},
                                                                {"Cartons", "CTN", "CTN"},
                                                                {"Dozens", "DOZ", "DOZ"},
                                                                {"Drums", "DRM", "DRM"},
                                                                {"Great Gross", "GGK", "GGK"},
                                                                {"Grams", "GMS", "GMS"},
                                                                {"Gross", "GRS", "GRS"},
                                                                {"Gross Yards", "GYD", "GYD"},
                                                                {"Kilograms", "KG", "KGS"},
                                                                {"Kilolitre", "KLR", "KLR"},
                                                                {"Kilometre", "KME", "KME"},
                                                                {"Litres", "L", "LTR"},
                                                                {"Millilitre", "ML", "MLT"},
                                                                {"Meters", "M", "MTR"},
                                                                {"Metric Ton", "MT", "MTS"},
                                                                {"Numbers", "NOS", "NOS"},
                                                                {"Packs", "PAC", "PAC"},
                                                                {"Pieces", "PCS", "PCS"},
                                                                {"Pairs", "PRS", "PRS"},
                                                                {"Quintal", "QTL", "QTL"},
                                                                {"Rolls", "ROL", "ROL"},
                                                                {"Sets", "SET", "SET"},
                                                                {"Square Feet", "SQF", "SQF"},
                                                                {"Square Meters", "SQM", "SQM"},
                                                                {"Square Yards", "SQY", "SQY"},
                                                                {"Tablets", "TBS", "TBS"},
                                                                {"Ten Gross", "TGM", "TGM"},
                                                                {"Thousands", "THD", "THD"},
                                                                {"Tonnes", "TON", "TON"},
                                                                {"Tubes", "TUB", "TUB"},
                                                                {"US Gallons", "UGS", "UGS"},
                                                                {"Units", "UNT", "UNT"},
                                                                {"Yards", "YDS", "YDS"},
                                                                {"Others", "OTH", "OTH"}};
  return units;
}

// Loads a live record for an action, or 404.
json liveRecord(db::Connection& c, int64_t tenant, const std::string& resource, int64_t id) {
  // The 404 applies both when no record loads and when deleted_at holds text, which is how a
  // soft-deleted record is recognised.
  auto body = load(c, tenant, resource, id);
  if (!body || (*body)["deleted_at"].is_string()) fail(404, "Not found");
  return *body;
}

void statusRoute(App& app, const std::string& resource, const std::string& permission, const std::string& action,
                 std::function<bool(bool)> next) {
  // The lambda captures by value because the route outlives this call. The path becomes, for
  // example, "master/taxes/:id/toggle-active". Each route needs the family's ".edit" permission.
  app.router.post(resource + "/:id/" + action, [=](Ctx& ctx) {
    ctx.require(permission + ".edit");
    int64_t id = ctx.idParam();
    auto r = ctx.write([&](db::Connection& c) {
      json body = liveRecord(c, ctx.tenant(), resource, id);
      // `next` receives the current flag, read as true when absent. For toggle-active, a record
      // without is_active therefore becomes inactive.
      body["is_active"] = next(body.value("is_active", true));
      save(ctx.app, c, ctx.tenant(), resource, id, body);
      // The record is reloaded after save so the response shows exactly what was stored.
      return Response::data(*load(c, ctx.tenant(), resource, id));
    });
    // The bump runs only after the write has returned, and outside it.
    ctx.app.bump(ctx.tenant(), resource);
    return r;
  });
}

Response setDefaultPriceCategory(Ctx& ctx) {
  const std::string resource = "master/price-categories";
  ctx.require("price_categories.edit");
  int64_t id = ctx.idParam();
  auto r = ctx.write([&](db::Connection& c) {
    // Called only for its 404 on a missing or deleted category. Its result is not used.
    liveRecord(c, ctx.tenant(), resource, id);
    // Exactly one default: every other category that claims it gives it up in the same write.
    auto st = c.prepare(
        "SELECT id FROM records WHERE tenant_id=? AND resource=? AND id<>? AND "
        "json_extract(body,'$.is_default')=1");
    // The is_default test compares with 1 because SQLite's json_extract returns JSON true as the
    // integer 1. The ids are all collected before any save, so no record is rewritten while this
    // select is still stepping.
    st.binds(ctx.tenant(), resource, id);
    std::vector<int64_t> others;
    while (st.step()) others.push_back(st.getInt(0));
    for (int64_t other : others) {
      json body = *load(c, ctx.tenant(), resource, other);
      body["is_default"] = false;
      save(ctx.app, c, ctx.tenant(), resource, other, body);
    }
    // The chosen category is loaded only after the others are saved, then marked default, so in
    // the end only it claims the flag.
    json body = *load(c, ctx.tenant(), resource, id);
    body["is_default"] = true;
    save(ctx.app, c, ctx.tenant(), resource, id, body);
    return Response::data(*load(c, ctx.tenant(), resource, id));
  });
  ctx.app.bump(ctx.tenant(), resource);
  return r;
}

}  // namespace

// The same nine resources that declareMasterFamilies declares.
const std::vector<std::string>& masterFamilyNames() {
  static const std::vector<std::string> names = {
      "master/warehouses",     "master/taxes",  "master/units",        "master/price-categories",  "master/item-categories",
      "master/item-companies", "master/routes", "master/transporters", "master/variant-attributes"};
  return names;
}

void declareMasterFamilies() {
  declare({.name = "master/taxes",
           .permission = "taxes",
           .writable = true,
           .columns = [](const json& b) { return masterColumns(b, {"name"}); },
           .validate =
               [](const json& b, FieldErrors& errs) {
                 requireText(b, errs, "name", "Name is required");
                 const json rate = b.value("rate", json());
                 // NaN is the fallback, so a missing or unreadable rate fails the check along with
                 // out-of-range ones. For example 0, 18 and 100 pass, while -1 and 100.5 fail.
                 double r = util::numberOr(rate, std::nan(""));
                 if (rate.is_null() || std::isnan(r) || r < 0 || r > 100) errs.add("rate", "Rate must be between 0 and 100");
               },
           .inUse = [](db::Connection& c, int64_t t,
                       int64_t id) { return itemUse(c, t, id, kTaxUse, "This tax is used by items and cannot be deleted."); }});
  declare({.name = "master/units",
           .permission = "units",
           .writable = true,
           .columns =
               [](const json& b) {
                 // Units are searchable by name, symbol and uqc_code together.
                 return masterColumns(b, {"name", "symbol", "uqc_code"});
               },
           .validate =
               [](const json& b, FieldErrors& errs) {
                 requireText(b, errs, "name", "Name is required");
                 optionalMax(b, errs, "symbol", 20, "Symbol must not exceed 20 characters");
                 // The limit of 10 applies to uqc_code, and the message is stored under that key.
                 optionalMax(b, errs, "uqc_code", 10, "NIC code must not exceed 10 characters");
               },
           .inUse = [](db::Connection& c, int64_t t,
                       int64_t id) { return itemUse(c, t, id, kUnitUse, "This unit is used by items and cannot be deleted."); }});
  declare({.name = "master/warehouses",
           .permission = "warehouses",
           .writable = true,
           .columns =
               [](const json& b) {
                 return masterColumns(b, {"name", "location"});
               },
           .validate = [](const json& b, FieldErrors& errs) { requireText(b, errs, "name", "Warehouse name is required"); },
           .inUse = [](db::Connection& c, int64_t t, int64_t id) -> std::optional<std::string> {
             // A warehouse is blocked by stock rows, not by items. Rows whose qty is zero do not
             // count, while negative quantities block deletion just as positive ones do.
             auto st = c.prepare("SELECT 1 FROM stock WHERE tenant_id=? AND warehouse_id=? AND qty<>0 LIMIT 1");
             st.binds(t, id);
             if (st.step()) return "This warehouse holds stock and cannot be deleted.";
             return std::nullopt;
           }});
  declare({.name = "master/price-categories",
           .permission = "price_categories",
           .writable = true,
           .columns = [](const json& b) { return masterColumns(b, {"name"}); },
           .validate = [](const json& b, FieldErrors& errs) { requireText(b, errs, "name", "Price category name is required"); },
           .inUse = [](db::Connection& c, int64_t t, int64_t id) -> std::optional<std::string> {
             // The default category is checked first, so it is refused with its own message even
             // if items or parties also use it.
             auto body = load(c, t, "master/price-categories", id);
             if (body && (*body).value("is_default", false) == true)
               return "The point-of-sale default price category cannot be deleted.";
             // The empty message matters only as a yes or no: an engaged optional holding "" still
             // passes the if, and the real message is returned below.
             if (itemUse(c, t, id,
                         "EXISTS (SELECT 1 FROM json_each(body,'$.prices') p WHERE "
                         "CAST(json_extract(p.value,'$.price_category_id') AS INTEGER)=?3)",
                         ""))
               return "This price category is used by item prices and cannot be deleted.";
             // Parties are checked only when no item price uses the category.
             if (referenced(c, t, "master/parties", "CAST(json_extract(body,'$.price_category_id') AS INTEGER)=?3", id))
               return "This price category is assigned to parties and cannot be deleted.";
             return std::nullopt;
           },
           .locked = [](const json& b) -> std::optional<std::string> {
             // A category flagged is_system is locked against edits and deletion, whatever its
             // other fields say.
             if (b.value("is_system", false) == true) return "System categories cannot be edited or deleted";
             return std::nullopt;
           }});
  // Routes have no use check, so deleting one is never blocked here.
  declareSimple("master/routes", "routes", "Route name is required");
  declareSimple("master/item-categories", "item_categories", "Category name is required",
                [](db::Connection& c, int64_t t, int64_t id) {
                  return itemUse(c, t, id, "CAST(json_extract(body,'$.item_category_id') AS INTEGER)=?3",
                                 "This category is used by items and cannot be deleted.");
                });
  declareSimple("master/item-companies", "item_companies", "Company name is required",
                [](db::Connection& c, int64_t t, int64_t id) {
                  return itemUse(c, t, id, "CAST(json_extract(body,'$.item_company_id') AS INTEGER)=?3",
                                 "This company is used by items and cannot be deleted.");
                });
  // Transporters have no use check, so deleting one is never blocked here.
  declare({.name = "master/transporters",
           .permission = "transporters",
           .writable = true,
           .columns =
               [](const json& b) {
                 return masterColumns(b, {"name", "phone", "gstin", "vehicle_number"});
               },
           .validate =
               [](const json& b, FieldErrors& errs) {
                 requireText(b, errs, "name", "Transporter name is required");
                 const json mode = b.value("transport_mode", json());
                 // An absent or null mode is allowed. Any other value must be one of four exact,
                 // case-sensitive words, and non-text reads as "" and so fails.
                 if (!mode.is_null()) {
                   std::string m = util::textOr(mode, "");
                   if (m != "Road" && m != "Rail" && m != "Air" && m != "Ship")
                     errs.add("transport_mode", "Transport mode must be Road, Rail, Air or Ship");
                 }
                 optionalMax(b, errs, "phone", 20, "Phone must not exceed 20 characters");
                 optionalMax(b, errs, "gstin", 15, "GSTIN must not exceed 15 characters");
                 optionalMax(b, errs, "vehicle_number", 20, "Vehicle number must not exceed 20 characters");
               }});
  // Variant attributes have no permission family of their own; writing them is editing items.
  declare({.name = "master/variant-attributes",
           .permission = "items",
           .writable = true,
           .columns = [](const json& b) { return masterColumns(b, {"name"}); },
           .validate =
               [](const json& b, FieldErrors& errs) {
                 requireText(b, errs, "name", "Attribute name is required");
                 // A values field that is absent or not an array leaves `any` false and gets the
                 // "at least one" message.
                 const json values = b.value("values", json());
                 bool any = false;
                 if (values.is_array()) {
                   for (const auto& v : values) {
                     // The first non-text entry ends validation with that single message, skipping
                     // the "at least one" check. Blank strings are allowed but do not count: ["",
                     // "Red"] passes, while ["  "] fails.
                     if (!v.is_string()) {
                       errs.add("values", "Each value must be text");
                       return;
                     }
                     if (!trimmed(v).empty()) any = true;
                   }
                 }
                 if (!any) errs.add("values", "At least one value is required");
               },
           .writePermission = "items.edit"});
}

// Taxes flip their flag, while warehouses set it explicitly with one route per direction, so
// repeating a call has no further effect.
void registerMasterActions(App& app) {
  statusRoute(app, "master/taxes", "taxes", "toggle-active", [](bool active) { return !active; });
  statusRoute(app, "master/warehouses", "warehouses", "activate", [](bool) { return true; });
  statusRoute(app, "master/warehouses", "warehouses", "deactivate", [](bool) { return false; });
  // The same handler answers both POST and PATCH.
  app.router.post("master/price-categories/:id/set-default", setDefaultPriceCategory);
  app.router.patch("master/price-categories/:id/set-default", setDefaultPriceCategory);
  // A category's image, for whoever may create or edit categories (the media library itself is
  // the settings administrator's).
  app.router.post("master/item-categories/:id/image", [](Ctx& ctx) {
    // Either permission is enough. When neither is held, the request falls through to ctx.require
    // on the edit permission.
    if (!ctx.can("item_categories.create") && !ctx.can("item_categories.edit")) ctx.require("item_categories.edit");
    const std::string resource = "master/item-categories";
    int64_t id = ctx.idParam();
    FieldErrors errors;
    const char* extension = nullptr;
    // The form part and its extension are checked first, and every message is raised before any
    // lookup or storage happens.
    const FormPart* image = checkedImage(ctx.req, errors, extension);
    errors.raiseIfAny();
    {
      // The reader lease is scoped to this block, so it is released before the image is stored and
      // the write begins. The existence check before storage means no file is stored for a missing
      // category.
      auto lease = ctx.app.db.reader();
      liveRecord(*lease, ctx.tenant(), resource, id);
    }
    const std::string url = storeImage(ctx, *image, extension);
    auto r = ctx.write([&](db::Connection& c) {
      // The category is checked again inside the write, because it may have been deleted after the
      // first check.
      json body = liveRecord(c, ctx.tenant(), resource, id);
      body["image_path"] = url;
      save(ctx.app, c, ctx.tenant(), resource, id, body);
      return Response::data(*load(c, ctx.tenant(), resource, id));
    });
    ctx.app.bump(ctx.tenant(), resource);
    return r;
  });
  // No permission is checked. The list is fixed and the same for every tenant.
  app.router.get("master/system-units", [](Ctx&) {
    json rows = json::array();
    for (const auto& [name, symbol, code] : systemUnits())
      rows.push_back({{"name", name}, {"symbol", symbol}, {"uqc_code", code}});
    return Response::data(rows);
  });
  app.router.get("master/variant-attributes/options", [](Ctx& ctx) {
    ctx.require("items.view");
    auto lease = ctx.app.db.reader();
    // Results are ordered by the lowercased search text from masterColumns, which for attributes
    // is the name, with id breaking ties.
    auto st = lease->prepare(
        "SELECT id, json_extract(body,'$.name'), json_extract(body,'$.values') FROM records WHERE tenant_id=? AND "
        "resource='master/variant-attributes' AND deleted_at IS NULL ORDER BY search, id");
    st.binds(ctx.tenant());
    json rows = json::array();
    while (st.step()) {
      // Parsing without exceptions turns bad text into a discarded value. That value is not an
      // array, so the row gets an empty list instead of failing the request.
      json values = json::parse(st.getText(2), nullptr, false);
      rows.push_back({{"id", st.getInt(0)}, {"name", st.getText(1)}, {"values", values.is_array() ? values : json::array()}});
    }
    return Response::data(rows);
  });
}

}  // namespace tulvar::resources
