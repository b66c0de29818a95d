// Barcode labels of items: the label sheet (A4 grid or label roll) as HTML for the PDF engine,
// each label with its item's barcode (or SKU) drawn as Code 128 bars.
#pragma once

#include <string>
#include <vector>

#include "core/api.h"
#include "db/sqlite.h"

namespace tulvar::print {

// The bars of a Code 128 symbol in the symbol's own units: the symbol's size and one rectangle
// per bar. Empty when the text cannot be encoded.
struct Bars {
  double width = 0, height = 0;
  struct Bar {
    double x, y, width, height;
  };
  std::vector<Bar> bars;
};
Bars code128(const std::string& text);

// Checks a label request ({format, items [{id, copies}], columns, label_width, label_height,
// show_name, show_price, show_store}; 422 on a bad field) and lays its labels out. Items with
// neither barcode nor SKU are skipped; none left is a 422.
std::string itemLabelsHtml(db::Connection& c, int64_t tenant, const json& body);

}  // namespace tulvar::print
