// Variants of an item ("Red / Large"): name, SKU, purchase price, MRP and status, kept on the item
// as `variants`. Generation makes one variant per combination of the chosen attributes' values,
// refusing more than 500 combinations; a variant already named like a combination is kept.
#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "items/items.h"
#include "resources/engine.h"

namespace tulvar::items {

namespace {

// Keeps an item's variants as an array inside the item record and edits it through routes. Every
// write goes through changeVariants, which loads the live item and hands its variants array to a
// lambda that changes it in place. It then saves the whole item and bumps the items resource, and
// a missing or deleted item gives 404. Variant ids are local to the item and are one more than the
// highest present. Create and update validate through variantOf, delete removes one entry, and
// generate rebuilds the list from attribute values, reusing variants whose names match.
constexpr const char* kItems = "master/items";
constexpr size_t kMaxCombinations = 500;

json liveItem(db::Connection& c, int64_t tenant, int64_t id) {
  auto item = resources::load(c, tenant, kItems, id);
  if (!item || (*item)["deleted_at"].is_string()) fail(404, "Item not found");
  return *item;
}

// Non-string values, null included, become empty strings, so callers need no type checks.
std::string text(const json& v) { return v.is_string() ? v.get<std::string>() : ""; }

// An all-whitespace string becomes empty, which variantOf treats as a missing name.
std::string trimmed(const std::string& s) {
  auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

int64_t nextId(const json& variants) {
  // Ids 1 and 3 give 4. Entries without an integer id count as 0, and an empty list gives 1.
  int64_t next = 1;
  for (const auto& v : variants) next = std::max<int64_t>(next, util::intOrNull(v.value("id", json())).value_or(0) + 1);
  return next;
}

// A variant from a form body: name required, prices not below 0.
json variantOf(const json& b, const json& base) {
  FieldErrors errs;
  // On update the stored name is the fallback, so a body without a name keeps it, while a blank
  // name still fails.
  std::string name = trimmed(text(b.value("name", base.value("name", json()))));
  if (name.empty()) errs.add("name", "Name is required");
  if (name.size() > 255) errs.add("name", "Name must not exceed 255 characters");
  json out = base.is_object() ? base : json::object();
  out["name"] = name;
  // SKU and prices change only when the body has the key. A blank SKU is stored as null.
  if (b.contains("sku")) {
    std::string sku = trimmed(text(b["sku"]));
    if (sku.size() > 50) errs.add("sku", "SKU must not exceed 50 characters");
    out["sku"] = sku.empty() ? json() : json(sku);
  }
  for (const char* key : {"purchase_price", "mrp"}) {
    if (!b.contains(key)) continue;
    const json& v = b[key];
    // Null or an empty string clears the price. A non-numeric value becomes -1 and so fails the
    // check below.
    if (v.is_null() || (v.is_string() && v.get<std::string>().empty())) {
      out[key] = nullptr;
      continue;
    }
    double d = util::numberOr(v, -1);
    if (d < 0) errs.add(key, std::string(key) == "mrp" ? "MRP must be positive" : "Purchase price must be positive");
    out[key] = d;
  }
  // Only a literal true sets the variant active. A new variant without the key defaults to active,
  // and an existing one keeps its value.
  if (b.contains("is_active")) out["is_active"] = b["is_active"] == true;
  if (!out.contains("is_active")) out["is_active"] = true;
  // All field errors are raised together, after the whole body has been read.
  errs.raiseIfAny();
  return out;
}

// Runs `change` on the item's variants in a write and answers the new list.
template <typename F>
Response changeVariants(Ctx& ctx, int status, F change) {
  ctx.require("items.edit");
  int64_t id = ctx.idParam(0);
  int64_t t = ctx.tenant();
  auto r = ctx.write([&](db::Connection& c) {
    json item = liveItem(c, t, id);
    // This is a reference into item, so whatever the lambda does to variants is saved with the
    // item below.
    json& variants = item["variants"];
    if (!variants.is_array()) variants = json::array();
    json answer = change(c, item, variants);
    resources::save(ctx.app, c, t, kItems, id, item);
    return Response::data(answer, status);
  });
  ctx.app.bump(t, kItems);
  return r;
}

json::iterator findVariant(json& variants, int64_t variantId) {
  // Returns an iterator into the caller's array, so the caller can replace or erase the entry in
  // place.
  auto it = std::find_if(variants.begin(), variants.end(), [&](const json& v) { return v.value("id", json()) == variantId; });
  if (it == variants.end()) fail(404, "Variant not found");
  return it;
}

// "Red" + "Large" -> "RED-LARGE": the variant's SKU after the item's.
std::string skuPart(const std::string& value) {
  // Letters and digits are upper-cased, and each run of other characters becomes one dash. No dash
  // is added at the start and trailing ones are dropped, so " Dark blue!" gives "DARK-BLUE".
  std::string out;
  for (unsigned char ch : value) {
    if (std::isalnum(ch))
      out.push_back(static_cast<char>(std::toupper(ch)));
    else if (!out.empty() && out.back() != '-')
      out.push_back('-');
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

Response list(Ctx& ctx) {
  ctx.require("items.view");
  auto lease = ctx.app.db.reader();
  return Response::data(liveItem(*lease, ctx.tenant(), ctx.idParam()).value("variants", json::array()));
}

Response generate(Ctx& ctx) {
  // attribute_ids is validated here, before changeVariants checks the items.edit permission.
  const json ids = ctx.body().value("attribute_ids", json());
  if (!ids.is_array() || ids.empty()) failFields({{"attribute_ids", {"Select at least one attribute"}}});
  return changeVariants(ctx, 200, [&](db::Connection& c, json& item, json& variants) {
    std::vector<std::vector<std::string>> axes;
    size_t combinations = 1;
    for (const auto& idValue : ids) {
      auto attrId = util::intOrNull(idValue);
      auto attr = attrId ? resources::load(c, ctx.tenant(), "master/variant-attributes", *attrId) : std::nullopt;
      if (!attr || (*attr)["deleted_at"].is_string()) failFields({{"attribute_ids", {"Attribute not found"}}});
      std::vector<std::string> values;
      for (const auto& v : attr->value("values", json::array()))
        if (!trimmed(text(v)).empty()) values.push_back(trimmed(text(v)));
      // An attribute whose values are all blank is skipped rather than failing, unless no
      // attributes remain.
      if (values.empty()) continue;
      // The limit is checked after each multiplication, so attributes with 10, 10 and 6 values
      // fail at the third one, with 600.
      combinations *= values.size();
      if (combinations > kMaxCombinations)
        failFields({{"attribute_ids", {"Too many combinations: at most 500 variants can be generated at once."}}});
      axes.push_back(std::move(values));
    }
    if (axes.empty()) failFields({{"attribute_ids", {"The chosen attributes have no values"}}});
    std::map<std::string, json> kept;
    // Existing variants are indexed by name. With duplicate names, the later variant wins.
    for (const auto& v : variants) kept[text(v.value("name", json()))] = v;
    json out = json::array();
    int64_t next = nextId(variants);
    std::string itemSku = text(item.value("sku", json()));
    // at holds one value index per attribute and is advanced like an odometer at the end of each
    // pass. With Color {Red, Blue} and Size {S, L}, the names come out Red / S, Red / L, Blue / S,
    // Blue / L.
    std::vector<size_t> at(axes.size(), 0);
    for (size_t n = 0; n < combinations; ++n) {
      std::string name, sku = itemSku;
      json attributes = json::array();
      for (size_t k = 0; k < axes.size(); ++k) {
        const std::string& value = axes[k][at[k]];
        name += (k ? " / " : "") + value;
        // Each value adds a dash and its skuPart to the item's SKU, so item SKU "TS" gives
        // "TS-RED-S". With no item SKU, the result starts with a dash.
        sku += "-" + skuPart(value);
        attributes.push_back(value);
      }
      // A match keeps the stored variant whole, including its id, SKU and prices.
      if (kept.count(name)) {
        out.push_back(kept[name]);
      } else {
        out.push_back({{"id", next++},
                       {"name", name},
                       {"sku", sku},
                       {"attributes", attributes},
                       {"purchase_price", item.value("purchase_price", json())},
                       {"mrp", item.value("mrp", json())},
                       {"is_active", true}});
      }
      for (size_t k = axes.size(); k-- > 0;) {  // the last attribute turns fastest
        if (++at[k] < axes[k].size()) break;
        at[k] = 0;
      }
    }
    // Variants whose names match no combination are dropped from the item.
    variants = out;
    return out;
  });
}

}  // namespace

void registerVariantRoutes(App& app) {
  app.router.get("master/items/:id/variants", list);
  app.router.post("master/items/:id/variants", [](Ctx& ctx) {
    json body = ctx.body();
    return changeVariants(ctx, 201, [&](db::Connection&, json&, json& variants) {
      json v = variantOf(body, json::object());
      v["id"] = nextId(variants);
      variants.push_back(v);
      return v;
    });
  });
  app.router.put("master/items/:id/variants/:variant", [](Ctx& ctx) {
    json body = ctx.body();
    int64_t variantId = ctx.idParam(1);
    return changeVariants(ctx, 200, [&](db::Connection&, json&, json& variants) {
      auto it = findVariant(variants, variantId);
      *it = variantOf(body, *it);
      return *it;
    });
  });
  app.router.del("master/items/:id/variants/:variant", [](Ctx& ctx) {
    int64_t variantId = ctx.idParam(1);
    return changeVariants(ctx, 200, [&](db::Connection&, json&, json& variants) {
      variants.erase(findVariant(variants, variantId));
      // Delete answers the remaining list rather than the removed variant.
      return variants;
    });
  });
  app.router.post("master/items/:id/generate-variants", generate);
}

}  // namespace tulvar::items
