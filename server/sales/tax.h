// Document figures: line taxes, document discount, GST heads by place of supply and round-off.
#pragma once

#include <string>
#include <vector>

namespace tulvar::sales {

struct Line {
  double quantity = 0;
  double unitPrice = 0;
  double rate = 0;  // percent; 0 when the line has no tax
  bool inclusive = false;
};

struct LineFigures {
  double value = 0;     // quantity x unit price
  double discount = 0;  // the line's share of the document discount
  double tax = 0;       // after the discount
  double cgst = 0, sgst = 0, igst = 0;
};

struct Totals {
  double salesValue = 0;  // subtotal
  double discount = 0;
  double taxAmount = 0;
  double cgst = 0, sgst = 0, igst = 0;
  double grandTotal = 0;  // before round-off
  double roundOff = 0;
  double billAmount = 0;
  bool interState = false;
  std::vector<LineFigures> lines;
};

enum class Rounding {
  WholeRupee,  // point of sale: the bill is always whole rupees
  None,
};

// discountType: "percent", "flat" or empty. partyState empty (walk-in, unregistered) means intra-state.
Totals compute(const std::vector<Line>& lines, const std::string& discountType, double discountValue, double fare,
               const std::string& businessState, const std::string& partyState, Rounding rounding);

}  // namespace tulvar::sales
