// Edits of stored JSON text in place: a few scalar values swapped for new ones without reading the
// whole document into a tree and writing it out again (the books set balances on every sale).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tulvar::jsontext {

// Replaces the scalar at each JSON pointer ("/balance", "/warehouse_items/2/current_stock") with
// the given JSON text. Nothing when the text does not parse or a pointer does not name a scalar
// already there: the caller then edits the document the long way.
std::optional<std::string> replace(std::string_view json, const std::vector<std::pair<std::string, std::string>>& values);

// One element of an array of objects: its index and the numbers (or null) under two keys.
struct Element {
  size_t index = 0;
  std::optional<double> first, second;
};
// The elements of the array at `pointer`, each with the numbers under `firstKey` and `secondKey`;
// nothing when the text does not parse or the pointer does not name an array.
std::optional<std::vector<Element>> elements(std::string_view json, const std::string& pointer, const std::string& firstKey,
                                             const std::string& secondKey);

}  // namespace tulvar::jsontext
