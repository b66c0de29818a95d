// The party import: one template row is one party with one address. Price categories and routes
// are named and must exist; the state is named (or given by its code or short name). A row goes
// through the party's own field rules, and its opening balance is posted through the books as
// the form's would be.
#include <cctype>
#include <tuple>

#include "imports/rows.h"
#include "parties/parties.h"
#include "settings/settings.h"

namespace tulvar::parties {

namespace {

using imports::cell;

std::string upper(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

// A live party holding the phone (the look-up's index), or nothing.
std::optional<int64_t> partyWithPhone(db::Connection& c, int64_t tenant, const std::string& phone) {
  auto st = c.prepare(
      "SELECT id FROM records WHERE tenant_id=? AND resource='master/parties' AND json_extract(body, '$.phone') = ? AND "
      "deleted_at IS NULL ORDER BY id LIMIT 1");
  st.binds(tenant, phone);
  if (st.step()) return st.getInt(0);
  return std::nullopt;
}

// The first live party with the GSTIN, and the first with the name (any case), in one pass.
std::pair<std::optional<int64_t>, std::optional<int64_t>> partyByGstinOrName(db::Connection& c, int64_t tenant,
                                                                             const std::string& gstin, const std::string& name) {
  auto st = c.prepare(
      "SELECT MIN(CASE WHEN ?3 <> '' AND upper(json_extract(body, '$.gstin')) = ?3 THEN id END), "
      "MIN(CASE WHEN ?4 <> '' AND json_extract(body, '$.name') = ?4 COLLATE NOCASE THEN id END) FROM records WHERE "
      "tenant_id=?1 AND resource=?2 AND deleted_at IS NULL");
  st.binds(tenant, std::string("master/parties"), gstin, name);
  std::pair<std::optional<int64_t>, std::optional<int64_t>> out;
  if (st.step()) {
    if (!st.isNull(0)) out.first = st.getInt(0);
    if (!st.isNull(1)) out.second = st.getInt(1);
  }
  return out;
}

// The state named by a cell: its name, its two-digit code or its short name, in any case.
std::optional<json> stateOf(const std::string& v) {
  for (const auto& s : settings::indianStates())
    if (util::lower(s.value("name", "")) == util::lower(v) || s.value("code", "") == v ||
        util::lower(s.value("abbr", "")) == util::lower(v))
      return s;
  return std::nullopt;
}

imports::Checked check(db::Connection& c, int64_t tenant, const imports::Row& row, std::set<std::string>& seen) {
  imports::Checked out;
  json& b = out.body;
  b = json::object();
  b["name"] = cell(row, "name");
  for (const char* key : {"phone", "email", "contact_person", "city", "area", "territory", "pincode"})
    if (!cell(row, key).empty()) b[key] = cell(row, key);
  std::string gstin = upper(cell(row, "gstin"));
  if (!cell(row, "pan").empty()) b["pan"] = upper(cell(row, "pan"));

  // The party type sets both flags when given; a new party without one is a customer (newDefaults).
  std::string type = util::lower(cell(row, "party_type"));
  if (type == "customer" || type == "vendor" || type == "both") {
    b["is_customer"] = type != "vendor";
    b["is_vendor"] = type != "customer";
  } else if (!type.empty()) {
    out.errors.push_back("Party type must be customer, vendor or both");
  }

  if (!cell(row, "state").empty()) {
    if (auto s = stateOf(cell(row, "state"))) {
      b["state"] = (*s)["name"];
      b["state_code"] = (*s)["code"];
    } else {
      out.errors.push_back("State \"" + cell(row, "state") + "\" is not a known state");
    }
  }
  // A GSTIN makes a registered firm, which (as in the form) needs its state and pincode.
  if (!gstin.empty()) {
    b["gstin"] = gstin;
    b["is_firm_registered"] = true;
    b["gst_registration_type"] = "regular";
    if (!b.contains("state")) out.errors.push_back("State is required for GST registered parties");
    if (!b.contains("pincode")) out.errors.push_back("Pincode is required for GST registered parties");
  }

  auto number = [&](const char* key, const char* label) { return imports::numberCell(row, key, label, out.errors); };
  auto master = [&](const char* key, const char* resource, const char* label) {
    return imports::masterCell(c, tenant, row, key, resource, label, out.errors);
  };
  json category = master("price_category", "master/price-categories", "Price category");
  if (!category.is_null()) b["price_category_id"] = category;
  json route = master("route", "master/routes", "Route");
  if (!route.is_null()) b["route_id"] = route;
  json limit = number("credit_limit", "Credit limit");
  if (!limit.is_null()) b["credit_limit"] = limit;
  // Blank or 0 is no opening balance, as in the form.
  json receivable = number("opening_receivable", "Opening to receive");
  json payable = number("opening_payable", "Opening to pay");
  b["balance_receivable"] = receivable.is_null() || receivable == 0 ? json(nullptr) : receivable;
  b["balance_payable"] = payable.is_null() || payable == 0 ? json(nullptr) : payable;
  openingFromForm(b);

  if (!cell(row, "address").empty()) {
    json address = {{"address_line_1", cell(row, "address")}, {"is_default", true}};
    for (const char* key : {"city", "state", "pincode"})
      if (b.contains(key)) address[key] = b[key];
    b["addresses"] = json::array({address});
  }

  // Identity: a phone or GSTIN already held (or earlier in the file) is a duplicate; the same
  // name is only a likely one, left to the person.
  auto [byGstin, byName] = partyByGstinOrName(c, tenant, gstin, cell(row, "name"));
  std::optional<int64_t> byPhone;
  if (!cell(row, "phone").empty()) byPhone = partyWithPhone(c, tenant, cell(row, "phone"));
  for (const auto& [key, value, match] :
       {std::tuple{"phone", cell(row, "phone"), byPhone}, std::tuple{"gstin", gstin, byGstin}}) {
    if (value.empty()) continue;
    if (match) {
      out.status = "duplicate";
      out.matchedId = *match;
      return out;
    }
    if (!seen.insert(std::string(key) + ":" + value).second) {
      out.status = "duplicate";
      return out;
    }
  }
  if (byName) {
    out.status = "needs_review";
    out.matchedId = *byName;
  }
  return out;
}

}  // namespace

void declarePartyImport() {
  imports::declare({.name = "parties",
                    .family = "master/parties",
                    .permission = "parties.create",
                    .columns = {"name", "party_type", "phone", "email", "contact_person", "gstin", "pan", "address", "city",
                                "area", "territory", "state", "pincode", "price_category", "route", "credit_limit",
                                "opening_receivable", "opening_payable"},
                    .example = {"Sharma Traders", "customer", "9876543210", "accounts@sharmatraders.in", "Ravi Sharma",
                                "29ABCDE1234F1Z5", "ABCDE1234F", "12 MG Road", "Bengaluru", "Indiranagar", "East", "Karnataka",
                                "560038", "", "", "50000", "1500", ""},
                    // The opening balance and the addresses of an existing party change through its form,
                    // never an import.
                    .keptOnUpdate = {"balance_receivable", "balance_payable", "opening_balance", "addresses"},
                    .newDefaults = {{"is_customer", true}, {"is_vendor", false}, {"is_firm_registered", false}},
                    .check = check});
}

}  // namespace tulvar::parties
