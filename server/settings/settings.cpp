// Tenant settings groups, the GST state list and the health probe.
#include "settings/settings.h"

#include <map>

namespace tulvar::settings {

namespace {

// The defaults set the known members of each group and their JSON types. `get` lays stored values
// over them, and `fitsDefault` checks new values against them. The map is built once, on the first
// call.
const std::map<std::string, json>& defaults() {
  static const std::map<std::string, json> d = {
      {"company",
       {{"name", ""},
        {"phone", ""},
        {"email", ""},
        {"address", ""},
        {"gstin", ""},
        {"state_code", ""},
        {"tax_enabled", false},
        {"gst_registration_type", "regular"},
        {"business_type", json::array()},
        {"industry", nullptr},
        {"business_preset", nullptr}}},
      {"inventory", {{"allow_negative_stock", false}}},
      {"pricing", {{"use_price_categories", true}}},
      {"sales",
       {{"invoice_timing", "dispatch"}, {"enable_tcs", false}, {"enable_export", false}, {"eway_bill_threshold", 50000}}},
      {"dashboard", {{"credit_limit_warning_pct", 90}, {"expiry_warning_days", 30}}},
      {"pos",
       {{"shift_mode", false}, {"cash_count_mode", "blind"}, {"vertical_profile", ""}, {"shift_schedule_enforced", false}}},
  };
  return d;
}

// A value may replace a setting when it has the default's JSON type (any number for a number; a
// text or null where the default is null). Anything else would be stored and break every reader.
bool fitsDefault(const json& fallback, const json& v) {
  // A null default, such as `industry` or `business_preset`, takes null or a text. A boolean or
  // list default takes only its own type, so `"true"` is refused for `tax_enabled`.
  if (fallback.is_null()) return v.is_null() || v.is_string();
  if (fallback.is_number()) return v.is_number();
  if (fallback.is_string()) return v.is_string() || v.is_null();
  return fallback.type() == v.type();
}

// What is stored for an accepted value: a cleared text field (null) is kept as "".
json storedValue(const json& fallback, const json& v) { return fallback.is_string() && v.is_null() ? json("") : v; }

// A group with no defaults is not checked, and neither is a member the defaults lack. Such members
// still reach the writer, which decides whether to store them.
void checkTypes(const std::string& group, const json& body, FieldErrors& errs) {
  auto it = defaults().find(group);
  if (it == defaults().end()) return;
  for (const auto& [k, v] : body.items()) {
    if (it->second.contains(k) && !fitsDefault(it->second[k], v)) {
      const json& d = it->second[k];
      // The message follows the default's type, so a null default asks for "a text". For example,
      // `{"eway_bill_threshold": "50k"}` in `sales` gives "The eway_bill_threshold field must be a
      // number."
      std::string kind = d.is_boolean() ? "true or false" : d.is_number() ? "a number" : d.is_array() ? "a list" : "a text";
      errs.add(k, "The " + k + " field must be " + kind + ".");
    }
  }
}

// `industry` and `types` are copied onto the company group when this preset is chosen. `label` and
// `icon` are only sent to the page.
struct Preset {
  const char* key;
  const char* label;
  const char* icon;
  const char* industry;
  std::vector<std::string> types;
};

const std::vector<Preset>& presets() {
  static const std::vector<Preset> p = {
      {"kirana", "Kirana / Grocery", "shopping-basket", "kirana_grocery", {"retail"}},
      {"pharmacy", "Pharmacy", "pill", "pharmacy", {"retail"}},
      {"restaurant", "Restaurant / Cafe", "utensils", "food_beverage", {"retail", "services"}},
      {"apparel", "Apparel & Footwear", "shirt", "apparel", {"retail"}},
      {"electronics", "Electronics", "cpu", "electronics", {"retail", "wholesale"}},
      {"distributor", "Distributor / Wholesaler", "truck", "distribution", {"wholesale", "distribution"}},
      {"manufacturer", "Manufacturer", "factory", "manufacturing", {"manufacturing", "wholesale"}},
      {"services", "Services", "briefcase", "services", {"services"}},
  };
  return p;
}

}  // namespace

// A linear scan of the state list, comparing each `code` text with the given code.
bool knownStateCode(const std::string& code) {
  for (const auto& s : indianStates())
    if (s["code"] == code) return true;
  return false;
}

// An empty GSTIN passes, because the field is optional. At most one error is added: the length
// check first, then the match with the chosen state, then the known-code check. For example, a
// 15-character GSTIN beginning "27" with state "29" fails the second check.
void checkGstin(const std::string& gstin, const std::string& stateCode, FieldErrors& errs) {
  if (gstin.empty()) return;
  if (gstin.size() != 15) {
    errs.add("gstin", "The GSTIN must be 15 characters.");
  } else if (!stateCode.empty() && gstin.substr(0, 2) != stateCode) {
    errs.add("gstin", "The GSTIN does not belong to the chosen state (it must begin with " + stateCode + ").");
  } else if (!knownStateCode(gstin.substr(0, 2))) {
    errs.add("gstin", "The GSTIN must begin with a known state code.");
  }
}

namespace {

// Only the values in this body are validated. A GSTIN sent without `state_code` is checked only
// for length and a known code, not against the stored state.
Response companyPut(Ctx& ctx) {
  ctx.require("admin.settings");
  const json& b = ctx.body();
  if (!b.is_object()) fail(422, "The request body must be a JSON object.");
  FieldErrors errs;
  checkTypes("company", b, errs);
  std::string gstin = util::textOr(b.value("gstin", json()), "");
  std::string state = util::textOr(b.value("state_code", json()), "");
  checkGstin(gstin, state, errs);
  if (!state.empty() && !knownStateCode(state)) errs.add("state_code", "Unknown state code.");
  // An absent registration type reads as "regular", so leaving it out never fails here.
  std::string reg = util::textOr(b.value("gst_registration_type", json()), "regular");
  if (reg != "regular" && reg != "composition" && reg != "unregistered") {
    errs.add("gst_registration_type", "The registration type must be regular, composition or unregistered.");
  }
  // Every error is collected before anything is raised, so the caller sees them all, and nothing
  // is written while any remain.
  errs.raiseIfAny();
  return ctx.write([&](db::Connection& c) {
    // The current group is read inside the write, so the merge starts from what is stored at that
    // moment.
    json cur = get(c, ctx.tenant(), "company");
    // `business_type` and `industry` are left out of this list on purpose: a client cannot set
    // them directly.
    for (const auto* key : {"name", "phone", "email", "address", "gstin", "state_code", "tax_enabled", "gst_registration_type",
                            "business_preset"}) {
      if (b.contains(key)) cur[key] = storedValue(defaults().at("company")[key], b[key]);
    }
    // The preset decides the business type and industry; the page never sends them.
    cur["business_type"] = json::array();
    // Both are cleared on every save. An unknown or null preset therefore leaves an empty type
    // list and a null industry, while the preset value itself is still stored.
    cur["industry"] = nullptr;
    if (cur["business_preset"].is_string()) {
      for (const auto& p : presets()) {
        if (cur["business_preset"] == p.key) {
          cur["business_type"] = p.types;
          cur["industry"] = p.industry;
        }
      }
    }
    put(c, ctx.tenant(), "company", cur);
    return Response::data(cur);
  });
}

}  // namespace

// An unknown group starts from an empty object, so all of its stored members pass through.
json get(db::Connection& c, int64_t tenant, const std::string& group) {
  json value = json::object();
  if (auto it = defaults().find(group); it != defaults().end()) value = it->second;
  auto st = c.prepare("SELECT value FROM settings WHERE tenant_id=? AND grp=?");
  st.binds(tenant, group);
  if (st.step()) {
    // The parse does not throw. Unreadable text gives a non-object, and the defaults alone are
    // returned.
    auto stored = json::parse(st.getView(0), nullptr, false);
    if (stored.is_object()) {
      // A member stored with the wrong type (before types were checked) reads as its default.
      for (auto& [k, v] : stored.items()) {
        // A member the defaults lack is kept as stored. For such a member, `value[k]` first adds a
        // null, so `storedValue` returns it unchanged.
        if (!value.contains(k) || fitsDefault(value[k], v)) value[k] = storedValue(value[k], v);
      }
    }
  }
  return value;
}

// The whole group is replaced by `value`, not merged, so callers pass the full merged object they
// got from `get`.
void put(db::Connection& c, int64_t tenant, const std::string& group, const json& value) {
  c.prepare(
       "INSERT INTO settings (tenant_id, grp, value) VALUES (?,?,?) ON CONFLICT(tenant_id, grp) DO UPDATE SET "
       "value=excluded.value")
      .binds(tenant, group, value.dump())
      .run();
}

json indianStates() {
  // The list is built once, on the first call, by the lambda. Each call returns it as a JSON array
  // of `{code, name, abbr}` objects.
  static const json states = [] {
    const char* rows[][3] = {{"01", "Jammu and Kashmir", "JK"},
                             {"02", "Himachal Pradesh", "HP"},
                             {"03", "Punjab", "PB"},
                             {"04", "Chandigarh", "CH"},
                             {"05", "Uttarakhand", "UK"},
                             {"06", "Haryana", "HR"},
                             {"07", "Delhi", "DL"},
                             {"08", "Rajasthan", "RJ"},
                             {"09", "Uttar Pradesh", "UP"},
                             {"10", "Bihar", "BR"},
                             {"11", "Sikkim", "SK"},
                             {"12", "Arunachal Pradesh", "AR"},
                             {"13", "Nagaland", "NL"},
                             {"14", "Manipur", "MN"},
                             {"15", "Mizoram", "MZ"},
                             {"16", "Tripura", "TR"},
                             {"17", "Meghalaya", "ML"},
                             {"18", "Assam", "AS"},
                             {"19", "West Bengal", "WB"},
                             {"20", "Jharkhand", "JH"},
                             {"21", "Odisha", "OD"},
                             {"22", "Chhattisgarh", "CG"},
                             {"23", "Madhya Pradesh", "MP"},
                             {"24", "Gujarat", "GJ"},
                             {"26", "Dadra and Nagar Haveli and Daman and Diu", "DN"},
                             {"27", "Maharashtra", "MH"},
                             {"29", "Karnataka", "KA"},
                             {"30", "Goa", "GA"},
                             {"31", "Lakshadweep", "LD"},
                             {"32", "Kerala", "KL"},
                             {"33", "Tamil Nadu", "TN"},
                             {"34", "Puducherry", "PY"},
                             {"35", "Andaman and Nicobar Islands", "AN"},
                             {"36", "Telangana", "TS"},
                             {"37", "Andhra Pradesh", "AP"},
                             {"38", "Ladakh", "LA"}};
    json out = json::array();
    for (const auto& r : rows) out.push_back({{"code", r[0]}, {"name", r[1]}, {"abbr", r[2]}});
    return out;
  }();
  return states;
}

}  // namespace tulvar::settings

namespace tulvar {

void registerSettingsRoutes(App& app) {
  auto& r = app.router;
  r.get("health", [](Ctx&) { return Response::json({{"status", "ok"}}); }, {false});
  r.get("reference/indian-states", [](Ctx&) { return Response::data(settings::indianStates()); }, {false});
  // Only two company members are sent, read through a reader lease rather than a write.
  r.get("admin/settings/tax", [](Ctx& ctx) {
    auto lease = ctx.app.db.reader();
    json company = settings::get(*lease, ctx.tenant(), "company");
    return Response::data({{"tax_enabled", company["tax_enabled"]}, {"state_code", company["state_code"]}});
  });
  r.get("admin/settings/business-presets", [](Ctx&) {
    json out = json::array();
    for (const auto& p : settings::presets()) {
      out.push_back({{"key", p.key}, {"label", p.label}, {"icon", p.icon}, {"industry", p.industry}, {"business_type", p.types}});
    }
    return Response::data({{"presets", out}});
  });
  // `company` has its own PUT, with GSTIN, state and preset handling. The loop below skips the
  // generic PUT for it, so this is its only writer.
  r.put("admin/settings/company", settings::companyPut);
  for (const char* group : {"company", "inventory", "pricing", "sales", "dashboard", "pos"}) {
    std::string g = group;
    // `g` is captured by value, because the handler runs long after the loop's variable is gone.
    r.get("admin/settings/" + g, [g](Ctx& ctx) {
      auto lease = ctx.app.db.reader();
      return Response::data(settings::get(*lease, ctx.tenant(), g));
    });
    if (g == "company") continue;
    r.put("admin/settings/" + g, [g](Ctx& ctx) {
      ctx.require("admin.settings");
      const json& b = ctx.body();
      if (!b.is_object()) fail(422, "The request body must be a JSON object.");
      FieldErrors errs;
      // The type check runs before the write, so a body with a wrongly typed member changes
      // nothing.
      settings::checkTypes(g, b, errs);
      errs.raiseIfAny();
      return ctx.write([&](db::Connection& c) {
        // `cur` holds the defaults plus any stored extra members. Only those keys can be changed
        // by the body.
        json cur = settings::get(c, ctx.tenant(), g);
        for (const auto& [k, v] : b.items()) {
          if (cur.contains(k)) cur[k] = settings::storedValue(cur[k], v);  // unknown members are not stored
        }
        settings::put(c, ctx.tenant(), g, cur);
        return Response::data(cur);
      });
    });
  }
}

}  // namespace tulvar
