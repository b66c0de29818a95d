#include "sales/tax.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "books/money.h"

namespace tulvar::sales {

using money::divRound;
using money::Wide;

namespace {

constexpr Wide kExact = 10'000'000;  // paise x quantity thousandths x rate basis points

// Shares `total` over `weights` in proportion, each share rounded, the paise left over on the
// heaviest weight (the first of equals), so the shares always add up to the total.
std::vector<int64_t> apportion(int64_t total, const std::vector<Wide>& weights) {
  std::vector<int64_t> out(weights.size(), 0);
  Wide sum = std::accumulate(weights.begin(), weights.end(), Wide{0});
  if (weights.empty() || sum == 0) return out;
  int64_t given = 0;
  size_t heaviest = 0;
  for (size_t i = 0; i < weights.size(); ++i) {
    out[i] = divRound(Wide{total} * weights[i], sum);
    given += out[i];
    if (weights[i] > weights[heaviest]) heaviest = i;
  }
  out[heaviest] += total - given;
  return out;
}

// Heads: IGST across states; within the state CGST takes the odd paisa of the document, and the
// lines' halves add up to the document's (odd line paise go to CGST on the largest lines first).
void splitHeads(int64_t taxAmount, bool interState, const std::vector<Wide>& value, std::vector<LineFigures>& lines,
                int64_t& cgst, int64_t& sgst, int64_t& igst) {
  if (interState) {
    igst = taxAmount;
    for (auto& l : lines) l.igst = l.tax;
    return;
  }
  cgst = divRound(taxAmount, 2);
  sgst = taxAmount - cgst;
  int64_t halves = 0;
  std::vector<size_t> odd;
  for (size_t i = 0; i < lines.size(); ++i) {
    auto& l = lines[i];
    l.cgst = l.tax / 2;
    halves += l.cgst;
    if (l.tax % 2 != 0) odd.push_back(i);
  }
  std::stable_sort(odd.begin(), odd.end(), [&](size_t a, size_t b) { return value[a] > value[b]; });
  int64_t extra = cgst - halves;
  for (size_t k = 0; k < odd.size() && extra > 0; ++k, --extra) lines[odd[k]].cgst += 1;
  for (auto& l : lines) l.sgst = l.tax - l.cgst;
}

}  // namespace

Export exportKind(bool isExport, const std::string& exportType) {
  if (!isExport) return Export::None;
  if (exportType == "WPAY") return Export::WithPayment;
  if (exportType == "WOPAY") return Export::WithoutPayment;
  return Export::None;
}

Totals compute(const std::vector<Line>& lines, const std::string& discountType, double discountValue, double fare,
               const std::string& businessState, const std::string& partyState, Rounding rounding, Export exportKind) {
  Totals t;
  t.interState =
      exportKind == Export::WithPayment || (!partyState.empty() && !businessState.empty() && partyState != businessState);
  bool zeroRated = exportKind == Export::WithoutPayment;
  size_t n = lines.size();
  std::vector<Wide> value(n);  // exact, in paise x thousandths
  std::vector<int64_t> bp(n);
  Wide sum = 0;
  for (size_t i = 0; i < n; ++i) {
    value[i] = Wide{money::toPaise(lines[i].unitPrice)} * money::toMilli(lines[i].quantity);
    bp[i] = money::scaled(lines[i].rate, 2);
    sum += value[i];
  }
  // 1. subtotal
  t.subtotal = divRound(sum, 1000);
  // 2. discount, capped at the subtotal
  int64_t input = money::toPaise(discountValue);
  if (input > 0 && t.subtotal > 0) {
    if (discountType == "percent") t.discount = divRound(Wide{t.subtotal} * input, 10000);
    if (discountType == "flat") t.discount = input;
    t.discount = std::clamp<int64_t>(t.discount, 0, t.subtotal);
  }
  // 3. factor = (subtotal - discount) / subtotal, kept as the fraction itself
  Wide kept = t.subtotal > 0 ? t.subtotal - t.discount : 1;
  Wide whole = t.subtotal > 0 ? t.subtotal : 1;
  // 4. tax: inclusive lines to paise first, exclusive lines exact; the sum then scaled by the factor
  std::vector<Wide> lineTax(n, 0);  // exact, in paise x kExact, before the factor
  Wide allTax = 0, exclusive = 0;
  for (size_t i = 0; i < n; ++i) {
    if (bp[i] <= 0 || zeroRated) continue;
    if (lines[i].inclusive) {
      lineTax[i] = Wide{divRound(value[i] * bp[i], Wide{1000} * (10000 + bp[i]))} * kExact;
    } else {
      lineTax[i] = value[i] * bp[i];
      exclusive += lineTax[i];
    }
    allTax += lineTax[i];
  }
  t.taxAmount = divRound(allTax * kept, kExact * whole);
  // 5. exclusive tax rounded, then scaled by the factor and rounded again
  t.exclusiveTax = divRound(exclusive, kExact);
  int64_t exclusiveAfter = divRound(Wide{t.exclusiveTax} * kept, whole);
  t.fare = money::toPaise(fare);
  // 6. the total before and after whole-rupee rounding
  t.preRound = t.subtotal - t.discount + exclusiveAfter + t.fare;
  t.billAmount = rounding == Rounding::WholeRupee ? divRound(t.preRound, 100) * 100 : t.preRound;
  t.roundOff = t.billAmount - t.preRound;

  // Lines: discount in proportion to value; tax shared first between rates, then within a rate in
  // proportion to each line's own tax, so a paisa left over stays with the rate it belongs to and
  // lands on that rate's largest line (never on a line without tax).
  t.lines.resize(n);
  auto discounts = apportion(t.discount, value);
  for (size_t i = 0; i < n; ++i) {
    t.lines[i].value = divRound(value[i], 1000);
    t.lines[i].discount = discounts[i];
  }
  std::map<int64_t, std::vector<size_t>> byRate;
  for (size_t i = 0; i < n; ++i) {
    if (lineTax[i] > 0) byRate[bp[i]].push_back(i);
  }
  std::vector<Wide> rateTax;
  for (const auto& [rate, members] : byRate) {
    Wide s = 0;
    for (size_t i : members) s += lineTax[i];
    rateTax.push_back(s);
  }
  auto rateShares = apportion(t.taxAmount, rateTax);
  size_t r = 0;
  for (const auto& [rate, members] : byRate) {
    std::vector<Wide> weights;
    for (size_t i : members) weights.push_back(lineTax[i]);
    auto shares = apportion(rateShares[r++], weights);
    for (size_t k = 0; k < members.size(); ++k) t.lines[members[k]].tax = shares[k];
  }

  splitHeads(t.taxAmount, t.interState, value, t.lines, t.cgst, t.sgst, t.igst);
  return t;
}

namespace {

// JavaScript's Math.floor((p + 50) / 100) * 100 - p, in paise: the round-off to the nearest rupee.
int64_t rupeeRoundOff(int64_t paise) {
  return static_cast<int64_t>(std::floor(static_cast<double>(paise + 50) / 100.0)) * 100 - paise;
}

// Unrounded figures as weights for apportioning (millionths of a rupee).
Wide weightOf(double x) { return static_cast<Wide>(std::llround(std::fabs(x) * 1e6)); }

}  // namespace

ReturnTotals returnTotals(const std::vector<ReturnLine>& lines, const std::string& businessState, const std::string& partyState) {
  ReturnTotals t;
  t.interState = !partyState.empty() && !businessState.empty() && partyState != businessState;
  size_t n = lines.size();
  // The sums run left to right from 0, as the editor's do.
  double gross = 0, discount = 0, tax = 0, exclusive = 0;
  std::vector<Wide> value(n), discountWeight(n), taxWeight(n);
  for (size_t i = 0; i < n; ++i) {
    const Line& l = lines[i].line;
    double lineGross = l.quantity * l.unitPrice;
    double lineDiscount = l.quantity * lines[i].discountPerUnit;
    double lineGst = lineTax(lineGross - lineDiscount, l.rate, l.inclusive);
    gross += lineGross;
    discount += lineDiscount;
    tax += lineGst;
    if (!l.inclusive) exclusive += lineGst;
    value[i] = weightOf(lineGross);
    discountWeight[i] = weightOf(lineDiscount);
    taxWeight[i] = weightOf(lineGst);
  }
  double subtotal = money::round2(gross);
  double discountRs = money::round2(discount);
  double total = money::round2(subtotal - discountRs + exclusive);
  t.subtotal = money::toPaise(subtotal);
  t.discount = money::toPaise(discountRs);
  t.taxAmount = money::toPaise(tax);
  t.exclusiveTax = money::toPaise(exclusive);
  t.total = money::toPaise(total);
  t.roundOff = rupeeRoundOff(t.total);
  t.net = money::toPaise(total + money::rupees(t.roundOff));

  t.lines.resize(n);
  auto discounts = apportion(t.discount, discountWeight);
  auto taxes = apportion(t.taxAmount, taxWeight);
  for (size_t i = 0; i < n; ++i) {
    t.lines[i].value = money::toPaise(lines[i].line.quantity * lines[i].line.unitPrice);
    t.lines[i].discount = discounts[i];
    t.lines[i].tax = taxes[i];
  }
  splitHeads(t.taxAmount, t.interState, value, t.lines, t.cgst, t.sgst, t.igst);
  return t;
}

double lineTax(double amount, double rate, bool inclusive) {
  if (!(rate > 0) || !std::isfinite(amount)) return 0;
  return inclusive ? amount - amount / (1 + rate / 100) : amount * rate / 100;
}

QuotationTotals quotationTotals(const std::vector<Line>& lines, const std::string& discountType, double discountValue,
                                double fare, double roundOff) {
  QuotationTotals t;
  double gross = 0, exclusive = 0;
  for (const auto& l : lines) {
    double amount = l.quantity * l.unitPrice;
    double tax = lineTax(amount, l.rate, l.inclusive);
    t.lineTax.push_back(tax);
    gross += amount;
    if (!l.inclusive) exclusive += tax;
  }
  t.subtotal = money::toPaise(gross);
  int64_t input = money::toPaise(discountValue);
  if (input > 0 && t.subtotal > 0) {
    if (discountType == "percent") t.discount = divRound(Wide{t.subtotal} * input, 10000);
    if (discountType == "flat") t.discount = input;
    t.discount = std::clamp<int64_t>(t.discount, 0, t.subtotal);
  }
  double ratio = t.discount > 0 ? static_cast<double>(t.subtotal - t.discount) / static_cast<double>(t.subtotal) : 1;
  t.taxAmount = money::toPaise(exclusive * ratio);
  double total = money::rupees(t.subtotal) - money::rupees(t.discount) + money::rupees(t.taxAmount) + std::max(0.0, fare);
  t.total = money::toPaise(total);
  t.roundOff = money::toPaise(roundOff);
  t.net = money::toPaise(money::rupees(t.total) + money::rupees(t.roundOff));
  return t;
}

}  // namespace tulvar::sales
