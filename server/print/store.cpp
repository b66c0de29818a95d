/*
 * Reads and writes a tenant's print settings and document settings. The print settings are kept as
 * one "print" settings group, with a "settings" object keyed by document type and a "branding"
 * object. Document settings are kept per type under "document-settings:" plus the type. Every
 * reader fills defaults for missing or mistyped parts. Every writer of the print group reads and
 * rewrites the whole group, so saving one type or the branding keeps the rest.
 */
#include "print/store.h"

#include "print/catalogue.h"
#include "settings/settings.h"

namespace tulvar::print {

// Document settings copy only these bank keys, besides terms and notes, so a stored bank field
// outside this list is dropped on read.
const char* const kBankFields[9] = {"bank_account_holder", "bank_name",  "bank_ifsc", "bank_account_no",  "bank_upi_id",
                                    "bank_branch",         "bank_swift", "bank_micr", "bank_account_type"};

namespace {

constexpr const char* kGroup = "print";

// Makes sure both sub-objects exist, so callers can index them without checks even before anything
// was saved.
json group(db::Connection& c, int64_t tenant) {
  json g = settings::get(c, tenant, kGroup);
  if (!g.contains("settings") || !g["settings"].is_object()) g["settings"] = json::object();
  if (!g.contains("branding") || !g["branding"].is_object()) g["branding"] = json::object();
  return g;
}

}  // namespace

json savedSetting(db::Connection& c, int64_t tenant, const std::string& type) {
  json g = group(c, tenant);
  json s = g["settings"].value(type, json::object());
  // A missing or non-integer template_id falls back to the type's default template.
  if (!s.contains("template_id") || !s["template_id"].is_number_integer()) s["template_id"] = defaultTemplateId(type);
  if (!s.contains("config") || !s["config"].is_object()) s["config"] = json::object();
  return s;
}

void saveSetting(db::Connection& c, int64_t tenant, const std::string& type, const json& setting) {
  json g = group(c, tenant);
  g["settings"][type] = setting;
  settings::put(c, tenant, kGroup, g);
}

json effectiveConfig(db::Connection& c, int64_t tenant, const std::string& type) {
  json config = configDefaults();
  // The update is shallow: each top-level key of the saved config replaces the default's value
  // whole.
  config.update(savedSetting(c, tenant, type)["config"]);
  return config;
}

int64_t chosenTemplateId(db::Connection& c, int64_t tenant, const std::string& type) {
  return savedSetting(c, tenant, type)["template_id"].get<int64_t>();
}

Branding branding(db::Connection& c, int64_t tenant) {
  json b = group(c, tenant)["branding"];
  Branding out;
  out.hideWatermark = b.value("hide_watermark", false);
  out.logoUrl = util::textOr(b.value("logo_url", json()), "");
  out.bankPaymentMethodId = b.value("bank_payment_method_id", json());
  out.showBank = b.value("show_bank", true);
  return out;
}

void saveBranding(db::Connection& c, int64_t tenant, const Branding& b) {
  json g = group(c, tenant);
  // An empty logo URL is stored as null, which branding() reads back as an empty string.
  g["branding"] = {{"hide_watermark", b.hideWatermark},
                   {"logo_url", b.logoUrl.empty() ? json() : json(b.logoUrl)},
                   {"bank_payment_method_id", b.bankPaymentMethodId},
                   {"show_bank", b.showBank}};
  settings::put(c, tenant, kGroup, g);
}

json documentSettings(db::Connection& c, int64_t tenant, const std::string& type) {
  json stored = settings::get(c, tenant, "document-settings:" + type);
  json out = {{"terms", json::array()}, {"notes", nullptr}};
  for (const char* f : kBankFields) out[f] = nullptr;
  // Only keys already present in `out` are copied, so stored keys other than terms, notes and the
  // bank fields never reach the caller.
  for (const auto& [k, v] : stored.items()) {
    if (out.contains(k)) out[k] = v;
  }
  if (!out["terms"].is_array()) out["terms"] = json::array();
  return out;
}

// The value is stored as given; filtering and defaults happen only when documentSettings reads it
// back.
void saveDocumentSettings(db::Connection& c, int64_t tenant, const std::string& type, const json& value) {
  settings::put(c, tenant, "document-settings:" + type, value);
}

}  // namespace tulvar::print
