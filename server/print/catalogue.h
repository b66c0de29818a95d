// The printable document types, where their records live, the templates each offers and the
// rendering settings every type starts from.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/api.h"

namespace tulvar::print {

struct DocType {
  std::string key;         // "invoice", "pos-receipt", ...
  std::string label;       // "Sales Invoice"
  std::string resource;    // record family, also the document path
  std::string title;       // heading printed on the document
  std::string partyLabel;  // "Bill To" or "Vendor"
  std::string partyKey;    // "customer" or "vendor" member of the record
  std::string permission;  // view permission prefix of the family
};

const std::vector<DocType>& docTypes();
const DocType* docTypeByKey(const std::string& key);
const DocType* docTypeByResource(const std::string& resource);

// Template entries as the client sees them: {id, slug, name, format}. A format starting with
// "pos" is a thermal receipt.
json templatesFor(const std::string& type);
std::optional<json> templateById(const std::string& type, int64_t id);
std::optional<json> templateBySlug(const std::string& type, const std::string& slug);
int64_t defaultTemplateId(const std::string& type);

// Rendering settings of a type before the tenant changes anything.
const json& configDefaults();

}  // namespace tulvar::print
