#include "sales/tax.h"

#include <algorithm>
#include <cmath>

#include "core/api.h"

namespace tulvar::sales {

using util::round2;

Totals compute(const std::vector<Line>& lines, const std::string& discountType, double discountValue, double fare,
               const std::string& businessState, const std::string& partyState, Rounding rounding) {
  Totals t;
  t.interState = !partyState.empty() && !businessState.empty() && partyState != businessState;
  double subtotal = 0, totalTax = 0, exclusiveTax = 0;
  std::vector<double> rawTax;
  for (const auto& l : lines) {
    double amount = l.quantity * l.unitPrice;
    double tax = l.inclusive ? amount - amount / (1 + l.rate / 100) : amount * l.rate / 100;
    subtotal += amount;
    totalTax += tax;
    if (!l.inclusive) exclusiveTax += tax;
    rawTax.push_back(tax);
  }
  t.salesValue = round2(subtotal);
  double raw = 0;
  if (discountType == "percent") raw = round2(subtotal * discountValue / 100);
  if (discountType == "flat") raw = round2(discountValue);
  t.discount = std::clamp(raw, 0.0, subtotal);
  double ratio = subtotal > 0 ? (subtotal - t.discount) / subtotal : 1;
  t.taxAmount = round2(totalTax * ratio);
  t.grandTotal = round2(subtotal - t.discount + round2(exclusiveTax * ratio) + fare);
  if (rounding == Rounding::WholeRupee) {
    t.billAmount = std::floor(t.grandTotal + 0.5);
    t.roundOff = round2(t.billAmount - t.grandTotal);
  } else {
    t.billAmount = t.grandTotal;
  }

  // Heads: CGST and SGST split the tax half and half within the state, IGST across states.
  if (t.interState) {
    t.igst = t.taxAmount;
  } else {
    t.cgst = round2(t.taxAmount / 2);
    t.sgst = round2(t.taxAmount - t.cgst);
  }

  // Line shares of the discount and tax; the last line takes the paise left over so lines add up.
  double discountLeft = t.discount, taxLeft = t.taxAmount;
  for (size_t i = 0; i < lines.size(); ++i) {
    LineFigures f;
    f.value = round2(lines[i].quantity * lines[i].unitPrice);
    bool last = i + 1 == lines.size();
    f.discount =
        last ? round2(discountLeft) : round2(subtotal > 0 ? t.discount * (lines[i].quantity * lines[i].unitPrice) / subtotal : 0);
    f.tax = last ? round2(taxLeft) : round2(rawTax[i] * ratio);
    discountLeft -= f.discount;
    taxLeft -= f.tax;
    if (t.interState) {
      f.igst = f.tax;
    } else {
      f.cgst = round2(f.tax / 2);
      f.sgst = round2(f.tax - f.cgst);
    }
    t.lines.push_back(f);
  }
  return t;
}

}  // namespace tulvar::sales
