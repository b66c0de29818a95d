// Turns stored documents and the tenant's print settings into printable HTML.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/api.h"
#include "db/sqlite.h"
#include "print/catalogue.h"
#include "print/store.h"

namespace tulvar::print {

struct Paper {
  std::string format = "A4";  // A4, A5, A3, Letter or Custom
  bool landscape = false;
  double widthMm = 0, heightMm = 0;  // used for Custom
  double marginVMm = 12, marginHMm = 8;
};

struct DocRef {
  const DocType* type = nullptr;
  json record;
};

struct RenderRequest {
  std::string size;  // "Thermal", "A4", "A5", "Letter"; empty = by the template
  std::string slug;  // empty = the type's chosen template
  std::optional<Paper> paper;
  // Live preview: unsaved settings replace the stored ones, one copy with this label.
  std::optional<json> config;
  std::optional<json> documentSettings;
  std::optional<Branding> branding;
  std::optional<std::string> copyLabel;
};

// One HTML document holding every document in order (each with its copies).
std::string renderHtml(db::Connection& c, int64_t tenant, const std::vector<DocRef>& docs, const RenderRequest& req);

// The template a render uses for a type, by slug and size.
json resolveTemplate(db::Connection& c, int64_t tenant, const std::string& type, const std::string& slug,
                     const std::string& size);

// A sales invoice with sample lines, for the live preview of unsaved settings.
json sampleRecord(const DocType& type);

// Indian digit grouping with two decimals: 1234567.5 -> "12,34,567.50".
std::string indianAmount(double value);

}  // namespace tulvar::print
