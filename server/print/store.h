// The tenant's print settings (per-type template and config, branding) and document settings
// (terms, notes, bank fields per type), kept in the settings table.
#pragma once

#include "core/api.h"
#include "db/sqlite.h"

namespace tulvar::print {

struct Branding {
  bool hideWatermark = false;
  std::string logoUrl;
  json bankPaymentMethodId = nullptr;
  bool showBank = true;
};

// {template_id, config} of a type; config is the saved one, without defaults.
json savedSetting(db::Connection& c, int64_t tenant, const std::string& type);
void saveSetting(db::Connection& c, int64_t tenant, const std::string& type, const json& setting);
// Defaults overlaid with the saved config.
json effectiveConfig(db::Connection& c, int64_t tenant, const std::string& type);
int64_t chosenTemplateId(db::Connection& c, int64_t tenant, const std::string& type);

Branding branding(db::Connection& c, int64_t tenant);
void saveBranding(db::Connection& c, int64_t tenant, const Branding& b);

// {terms, notes, bank_*}; "__global__" holds the tenant-wide bank details.
json documentSettings(db::Connection& c, int64_t tenant, const std::string& type);
void saveDocumentSettings(db::Connection& c, int64_t tenant, const std::string& type, const json& value);

extern const char* const kBankFields[9];

}  // namespace tulvar::print
