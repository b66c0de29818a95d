// Document lines as the sales documents send them: each line checked against the tenant's items
// and taxes and turned into the stored line and the figures' input, then given its share of the
// document's figures. The point of sale and the invoice editor read their lines through here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/app.h"
#include "sales/tax.h"

namespace tulvar::sales {

// A live (undeleted) record of the tenant, or null for a missing id or record.
json liveRecord(db::Connection& c, int64_t tenant, const std::string& resource, const json& id);

// Base units per chosen unit: the item's own rate for that unit, else the line's, else 1.
double conversionOf(const json& item, const json& unitId, const json& lineRate);

// The texts a document's screen shows for bad lines.
struct LineTexts {
  std::string none;        // no lines at all
  std::string item;        // unknown or missing item
  std::string quantity;    // quantity below the minimum
  std::string unitPrice;   // negative or missing price
  std::string tax;         // unknown tax
  double minQuantity = 0;  // quantities must be above 0 and at least this
};
extern const LineTexts kCounterLineTexts;
extern const LineTexts kEditorLineTexts;

struct ReadLines {
  std::vector<Line> lines;  // figures' input, one per stored line
  json stored = json::array();
};

// Reads `items`, adding field errors (items.N.field) for what is wrong; the lines that could be
// read are answered. With tax off every rate is 0. `positions`, when given, holds each line's
// place in the body as sent (lines left out before reading), for the errors' N.
ReadLines readLines(db::Connection& c, int64_t tenant, const json& items, FieldErrors& errs, const LineTexts& texts, bool taxOn,
                    const std::vector<size_t>* positions = nullptr);

// Writes each line's share of the document's figures onto the stored lines.
void applyLineFigures(json& stored, const Totals& t);

}  // namespace tulvar::sales
