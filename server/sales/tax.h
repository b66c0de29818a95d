// Document figures: line taxes, document discount, GST heads by place of supply and round-off,
// worked in integer paise in the same order as the point of sale on the device, so both arrive
// at the same bill.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tulvar::sales {

struct Line {
  double quantity = 0;   // read to thousandths
  double unitPrice = 0;  // read to paise
  double rate = 0;       // percent, read to hundredths; 0 when the line has no tax
  bool inclusive = false;
};

// All amounts in paise.
struct LineFigures {
  int64_t value = 0;     // quantity x unit price
  int64_t discount = 0;  // the line's share of the document discount
  int64_t tax = 0;       // after the discount
  int64_t cgst = 0, sgst = 0, igst = 0;
};

struct Totals {
  int64_t subtotal = 0;
  int64_t discount = 0;
  int64_t taxAmount = 0;     // all GST, inclusive lines' included
  int64_t exclusiveTax = 0;  // GST on top of prices, before the discount
  int64_t fare = 0;
  int64_t preRound = 0;  // subtotal - discount + exclusive tax after the discount + fare
  int64_t roundOff = 0;
  int64_t billAmount = 0;
  int64_t cgst = 0, sgst = 0, igst = 0;
  bool interState = false;
  std::vector<LineFigures> lines;
};

enum class Rounding {
  WholeRupee,  // point of sale: the bill is always whole rupees
  None,        // the editors: billAmount = preRound, the caller adds the round-off it keeps
};

// An export invoice pays IGST (WithPayment) or is zero-rated under a letter of undertaking.
enum class Export { None, WithPayment, WithoutPayment };

// "WPAY" / "WOPAY" for an export invoice, else None.
Export exportKind(bool isExport, const std::string& exportType);

// discountType: "percent", "flat" or empty. partyState empty (walk-in, unregistered) means intra-state.
Totals compute(const std::vector<Line>& lines, const std::string& discountType, double discountValue, double fare,
               const std::string& businessState, const std::string& partyState, Rounding rounding,
               Export exportKind = Export::None);

// ---- Quotations ----
// A quotation keeps each line's tax unrounded (carved out of an inclusive amount, else added on
// top); its tax is the exclusive lines' sum after the document discount, rounded once, and its
// round-off is only ever the one the user typed. Worked in rupees as the quotation editor works them.

// A line's tax in rupees, unrounded; 0 for a rate not above 0.
double lineTax(double amount, double rate, bool inclusive);

struct QuotationTotals {  // paise
  int64_t subtotal = 0;
  int64_t discount = 0;
  int64_t taxAmount = 0;  // exclusive lines' tax after the discount
  int64_t total = 0;      // before the round-off
  int64_t roundOff = 0;
  int64_t net = 0;
  std::vector<double> lineTax;  // each line's unrounded tax, as stored on the line
};

QuotationTotals quotationTotals(const std::vector<Line>& lines, const std::string& discountType, double discountValue,
                                double fare, double roundOff);

// ---- Sales returns ----
// A return takes each line's own discount per unit (its share of the invoice's discount), taxes
// what is left of the line and always rounds the net to the rupee. The figures are worked in the
// same floating steps as the return editor on the device, then kept in paise, so the editor's
// "Net Return Value" is the stored bill to the paisa.

struct ReturnLine {
  Line line;
  double discountPerUnit = 0;
};

struct ReturnTotals {
  int64_t subtotal = 0;
  int64_t discount = 0;
  int64_t taxAmount = 0;     // all GST, inclusive lines' included
  int64_t exclusiveTax = 0;  // GST on top of the lines' prices
  int64_t total = 0;         // before the round-off
  int64_t roundOff = 0;
  int64_t net = 0;
  int64_t cgst = 0, sgst = 0, igst = 0;
  bool interState = false;
  std::vector<LineFigures> lines;  // shares adding up to the document's figures
};

ReturnTotals returnTotals(const std::vector<ReturnLine>& lines, const std::string& businessState, const std::string& partyState);

}  // namespace tulvar::sales
