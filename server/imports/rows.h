// Pieces of the import types' row checks: a row's cells, number cells and masters named in a cell.
#pragma once

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "imports/imports.h"

namespace tulvar::imports {

inline std::string cell(const Row& row, const char* key) {
  auto it = row.find(key);
  return it == row.end() ? "" : it->second;
}

// A number cell: null when blank; null and an error when it is not a finite number.
inline json numberCell(const Row& row, const char* key, const char* label, std::vector<std::string>& errors) {
  std::string v = cell(row, key);
  if (v.empty()) return nullptr;
  char* end = nullptr;
  double d = std::strtod(v.c_str(), &end);
  if (end == v.c_str() || *end != '\0' || !std::isfinite(d)) {
    errors.push_back(std::string(label) + " must be a number");
    return nullptr;
  }
  return d;
}

// The first live record of `resource` whose member `key` (a fixed name, never input) holds the
// text in any case.
inline std::optional<int64_t> namedRecord(db::Connection& c, int64_t tenant, const std::string& resource, const std::string& text,
                                          const char* key = "name") {
  auto st = c.prepare(std::string("SELECT id FROM records WHERE tenant_id=? AND resource=? AND deleted_at IS NULL AND "
                                  "json_extract(body,'$.") +
                      key + "')=? COLLATE NOCASE ORDER BY id LIMIT 1");
  st.binds(tenant, resource, text);
  if (st.step()) return st.getInt(0);
  return std::nullopt;
}

// A master named in a cell: its id; null when blank; null and an error when none has the name.
inline json masterCell(db::Connection& c, int64_t tenant, const Row& row, const char* key, const char* resource,
                       const char* label, std::vector<std::string>& errors) {
  std::string v = cell(row, key);
  if (v.empty()) return nullptr;
  if (auto id = namedRecord(c, tenant, resource, v)) return *id;
  errors.push_back(std::string(label) + " \"" + v + "\" does not exist");
  return nullptr;
}

}  // namespace tulvar::imports
