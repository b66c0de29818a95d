/*
 * Checks the money helpers and the sales figure functions against worked cases in a JSON file
 * whose path comes from TULVAR_MONEY_CASES. Each shared-case test rebuilds Line values from a
 * case's fields and calls compute, quotationTotals or returnTotals with the business in state 27.
 * It then turns every expected rupee figure into paise through money::toPaise and compares them
 * exactly. A seeded random test then checks that per-line shares always add up to the document's
 * totals, whatever the lines.
 */
#include "sales/tax.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "books/money.h"

namespace tulvar::sales {
namespace {

using json = nlohmann::json;

// The worked cases the client's tests read too: both sides must reach the same figures.
const json& sharedCases() {
  // Parsed once, on the first call, and shared by every test after it; a missing file or one that
  // is not valid JSON makes json::parse throw here.
  static const json cases = [] {
    std::ifstream in(TULVAR_MONEY_CASES);
    return json::parse(in);
  }();
  return cases;
}

TEST(Money, SharedRoundingCases) {
  // Each round2 case is a pair: a raw rupee value and the figure it must round to. Both must land
  // on the same paise, and round2 must give the second exactly.
  for (const auto& c : sharedCases()["round2"]) {
    SCOPED_TRACE(c.dump());
    EXPECT_EQ(money::toPaise(c[0].get<double>()), money::toPaise(c[1].get<double>()));
    EXPECT_DOUBLE_EQ(money::round2(c[0].get<double>()), c[1].get<double>());
  }
}

TEST(Money, ScaledReadsTheWrittenDecimal) {
  EXPECT_EQ(money::toMilli(0.125), 125);
  // As a double, 0.1 + 0.2 is 0.30000000000000004, yet it must still read as 300 thousandths.
  EXPECT_EQ(money::toMilli(0.1 + 0.2), 300);
  EXPECT_EQ(money::scaled(1.5e21, 2), INT64_MAX);  // out of range saturates instead of wrapping
  // These expect halves to go away from zero whichever operand is negative: -5/10 and 5/-10 are
  // both -0.5 and give -1, while 4/10 is 0.4 and gives 0.
  EXPECT_EQ(money::divRound(-5, 10), -1);
  EXPECT_EQ(money::divRound(5, -10), -1);
  EXPECT_EQ(money::divRound(4, 10), 0);
}

TEST(DocumentFigures, SharedPosCases) {
  for (const auto& c : sharedCases()["pos_totals"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    std::vector<Line> lines;
    for (const auto& l : c["lines"]) {
      // Brace order follows Line: quantity, unit price, rate, inclusive.
      lines.push_back({l["quantity"].get<double>(), l["unit_price"].get<double>(), l["tax_rate"].get<double>(),
                       l["is_tax_inclusive"].get<bool>()});
    }
    // A null discount_type becomes the empty string, which compute takes as no discount; a null
    // party_state becomes empty, a walk-in.
    std::string type = c["discount_type"].is_string() ? c["discount_type"].get<std::string>() : "";
    std::string party = c["party_state"].is_string() ? c["party_state"].get<std::string>() : "";
    // The business is always in state 27 here, so a case is inter-state only when its party_state
    // names another state.
    Totals t =
        compute(lines, type, c["discount_value"].get<double>(), c["fare"].get<double>(), "27", party, Rounding::WholeRupee);
    const json& e = c["expect"];
    // Expected figures are stored in rupees and compared as paise integers, so every check is
    // exact rather than within a tolerance.
    auto paise = [](const json& v) { return money::toPaise(v.get<double>()); };
    EXPECT_EQ(t.subtotal, paise(e["subtotal"]));
    EXPECT_EQ(t.discount, paise(e["discount"]));
    EXPECT_EQ(t.taxAmount, paise(e["tax"]));
    EXPECT_EQ(t.exclusiveTax, paise(e["exclusive_tax"]));
    EXPECT_EQ(t.preRound, paise(e["pre_round"]));
    EXPECT_EQ(t.billAmount, paise(e["grand_total"]));
    EXPECT_EQ(t.roundOff, paise(e["round_off"]));
    EXPECT_EQ(t.cgst, paise(e["cgst"]));
    EXPECT_EQ(t.sgst, paise(e["sgst"]));
    EXPECT_EQ(t.igst, paise(e["igst"]));
    // ASSERT rather than EXPECT: the loop below indexes both line lists by the same i, so the
    // counts must match first.
    ASSERT_EQ(t.lines.size(), e["lines"].size());
    for (size_t i = 0; i < t.lines.size(); ++i) {
      SCOPED_TRACE("line " + std::to_string(i));
      const json& l = e["lines"][i];
      EXPECT_EQ(t.lines[i].discount, paise(l["discount"]));
      EXPECT_EQ(t.lines[i].tax, paise(l["tax"]));
      EXPECT_EQ(t.lines[i].cgst, paise(l["cgst"]));
      EXPECT_EQ(t.lines[i].sgst, paise(l["sgst"]));
      EXPECT_EQ(t.lines[i].igst, paise(l["igst"]));
    }
  }
}

// The editors' invoices: exact totals (the round-off is the one the user keeps), export rules, and
// the saving-free figures the server recomputes from the lines.
TEST(DocumentFigures, SharedInvoiceCases) {
  auto paise = [](const json& v) { return money::toPaise(v.get<double>()); };
  for (const auto& c : sharedCases()["invoice_totals"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    std::vector<Line> lines;
    for (const auto& l : c["lines"]) {
      lines.push_back({l["quantity"].get<double>(), l["unit_price"].get<double>(), l["tax_rate"].get<double>(),
                       l["is_tax_inclusive"].get<bool>()});
    }
    std::string type = c["discount_type"].is_string() ? c["discount_type"].get<std::string>() : "";
    std::string party = c["party_state"].is_string() ? c["party_state"].get<std::string>() : "";
    // isExport is true only when export_type is a string; its value then picks the kind through
    // exportKind.
    Export ex = exportKind(c["export_type"].is_string(), c["export_type"].is_string() ? c["export_type"].get<std::string>() : "");
    // The same inputs are worked twice: with Rounding::None for the exact totals the editor shows,
    // and with WholeRupee only to read the automatic round-off it would offer.
    Totals t = compute(lines, type, c["discount_value"].get<double>(), c["fare"].get<double>(), "27", party, Rounding::None, ex);
    Totals whole =
        compute(lines, type, c["discount_value"].get<double>(), c["fare"].get<double>(), "27", party, Rounding::WholeRupee, ex);
    const json& e = c["expect"];
    EXPECT_EQ(t.subtotal, paise(e["subtotal"]));
    EXPECT_EQ(t.discount, paise(e["discountAmount"]));
    EXPECT_EQ(t.taxAmount, paise(e["taxAmount"]));
    EXPECT_EQ(t.preRound, paise(e["grandTotal"]));
    // With Rounding::None the bill is the pre-round figure and the stored round-off stays 0.
    EXPECT_EQ(t.billAmount, t.preRound);
    EXPECT_EQ(t.roundOff, 0);
    EXPECT_EQ(whole.roundOff, paise(e["autoRoundOff"]));
    // The case's own round_off stands for the one the user typed; added to the exact total, it
    // must give the editor's rounded total.
    EXPECT_EQ(t.preRound + paise(c["round_off"]), paise(e["roundedTotal"]));
    EXPECT_EQ(t.cgst, paise(e["cgst"]));
    EXPECT_EQ(t.sgst, paise(e["sgst"]));
    EXPECT_EQ(t.igst, paise(e["igst"]));
    ASSERT_EQ(t.lines.size(), e["lines"].size());
    for (size_t i = 0; i < t.lines.size(); ++i) {
      SCOPED_TRACE("line " + std::to_string(i));
      const json& l = e["lines"][i];
      EXPECT_EQ(t.lines[i].discount, paise(l["discount"]));
      EXPECT_EQ(t.lines[i].tax, paise(l["tax"]));
      EXPECT_EQ(t.lines[i].cgst, paise(l["cgst"]));
      EXPECT_EQ(t.lines[i].sgst, paise(l["sgst"]));
      EXPECT_EQ(t.lines[i].igst, paise(l["igst"]));
    }
  }
}

// Orders hold the sent round-off inside the grand total; quotations tax their lines unrounded and
// never round by themselves. The same cases the editors' figures run.
TEST(DocumentFigures, SharedOrderAndQuotationCases) {
  auto paise = [](const json& v) { return money::toPaise(v.get<double>()); };
  auto linesOf = [](const json& c) {
    std::vector<Line> lines;
    for (const auto& l : c["lines"])
      lines.push_back({l["quantity"].get<double>(), l["unit_price"].get<double>(), l["tax_rate"].get<double>(),
                       l["is_tax_inclusive"].get<bool>()});
    return lines;
  };
  auto typeOf = [](const json& c) { return c["discount_type"].is_string() ? c["discount_type"].get<std::string>() : ""; };
  for (const auto& c : sharedCases()["order_totals"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    std::string party = c["party_state"].is_string() ? c["party_state"].get<std::string>() : "";
    auto lines = linesOf(c);
    // Orders are worked with Rounding::None, so the grand total is billAmount plus the round-off
    // the order was sent with.
    Totals t = compute(lines, typeOf(c), c["discount_value"].get<double>(), c["fare"].get<double>(), "27", party, Rounding::None);
    Totals whole =
        compute(lines, typeOf(c), c["discount_value"].get<double>(), c["fare"].get<double>(), "27", party, Rounding::WholeRupee);
    const json& e = c["expect"];
    EXPECT_EQ(t.subtotal, paise(e["subtotal"]));
    EXPECT_EQ(t.discount, paise(e["discountAmount"]));
    EXPECT_EQ(t.taxAmount, paise(e["taxAmount"]));
    EXPECT_EQ(whole.roundOff, paise(e["autoRoundOff"]));
    EXPECT_EQ(t.billAmount + paise(c["round_off"]), paise(e["grandTotal"]));
  }
  for (const auto& c : sharedCases()["quotation_totals"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    // The typed round-off goes in as an argument; quotationTotals is given no rounding mode to
    // work one out itself.
    QuotationTotals t = quotationTotals(linesOf(c), typeOf(c), c["discount_value"].get<double>(), c["fare"].get<double>(),
                                        c["round_off"].get<double>());
    const json& e = c["expect"];
    EXPECT_EQ(t.subtotal, paise(e["subtotal"]));
    EXPECT_EQ(t.discount, paise(e["discount"]));
    EXPECT_EQ(t.taxAmount, paise(e["taxAmount"]));
    EXPECT_EQ(t.total, paise(e["total"]));
    EXPECT_EQ(t.roundOff, paise(e["roundOff"]));
    EXPECT_EQ(t.net, paise(e["net"]));
  }
}

// Sales returns: the editor's "Net Return Value" and the stored bill are the same figures; the
// lines' shares and heads add up to them, within the state and across.
TEST(DocumentFigures, SharedReturnCases) {
  auto paise = [](const json& v) { return money::toPaise(v.get<double>()); };
  for (const auto& c : sharedCases()["return_totals"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    std::vector<ReturnLine> lines;
    for (const auto& l : c["lines"]) {
      lines.push_back({{l["quantity"].get<double>(), l["unit_price"].get<double>(), l["tax_rate"].get<double>(),
                        l["is_tax_inclusive"].get<bool>()},
                       l["discount_per_unit"].get<double>()});
    }
    // Every return case runs for a party in the business's state and for one in state 29; the
    // expected totals are the same for both, and only the split into heads differs.
    for (const char* party : {"27", "29"}) {
      ReturnTotals t = returnTotals(lines, "27", party);
      const json& e = c["expect"];
      EXPECT_EQ(t.subtotal, paise(e["subtotal"]));
      EXPECT_EQ(t.discount, paise(e["discount"]));
      EXPECT_EQ(t.taxAmount, paise(e["taxAmount"]));
      EXPECT_EQ(t.total, paise(e["total"]));
      EXPECT_EQ(t.roundOff, paise(e["roundOff"]));
      EXPECT_EQ(t.net, paise(e["net"]));
      // The net is whole rupees in both states.
      EXPECT_EQ(t.net % 100, 0);
      EXPECT_EQ(t.interState, std::string(party) == "29");
      // Heads and line shares are checked only as sums, so the same expectations serve both
      // states.
      EXPECT_EQ(t.cgst + t.sgst + t.igst, t.taxAmount);
      int64_t tax = 0, discount = 0, cgst = 0;
      for (const auto& l : t.lines) {
        tax += l.tax;
        discount += l.discount;
        cgst += l.cgst;
        EXPECT_EQ(l.cgst + l.sgst + l.igst, l.tax);
      }
      EXPECT_EQ(tax, t.taxAmount);
      EXPECT_EQ(discount, t.discount);
      EXPECT_EQ(cgst, t.cgst);
    }
  }
}

// Whatever the lines, their shares add up to the document's figures and no 0% line carries tax.
TEST(DocumentFigures, LineSharesAlwaysAddUp) {
  // Fixed seed: the same 500 random documents on every run.
  std::mt19937 rng(7);
  const double rates[] = {0, 5, 12, 18, 28};
  for (int round = 0; round < 500; ++round) {
    std::vector<Line> lines;
    int n = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i) {
      // Quantity runs 0.001 to 5.000 and unit price 0.00 to 999.99, with one of five rates and a
      // coin toss for inclusive.
      lines.push_back({static_cast<double>(1 + rng() % 5000) / 1000.0, static_cast<double>(rng() % 100000) / 100.0,
                       rates[rng() % 5], rng() % 2 == 0});
    }
    // One draw in three picks percent; of the rest, about half are flat and half have no discount.
    const char* type = rng() % 3 == 0 ? "percent" : (rng() % 2 ? "flat" : "");
    // Discount values run 0.00 to 24.99; one party in four is in state 29, and the rest are
    // walk-ins.
    Totals t =
        compute(lines, type, static_cast<double>(rng() % 2500) / 100.0, 0, "27", rng() % 4 ? "" : "29", Rounding::WholeRupee);
    int64_t tax = 0, discount = 0, cgst = 0, sgst = 0, igst = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto& l = t.lines[i];
      tax += l.tax;
      discount += l.discount;
      cgst += l.cgst;
      sgst += l.sgst;
      igst += l.igst;
      // Each line's heads must add up to its tax exactly, with no paisa lost in the split.
      EXPECT_EQ(l.cgst + l.sgst + l.igst, l.tax);
      if (lines[i].rate == 0) {
        EXPECT_EQ(l.tax, 0);
      }
    }
    EXPECT_EQ(tax, t.taxAmount);
    EXPECT_EQ(discount, t.discount);
    EXPECT_EQ(cgst, t.cgst);
    EXPECT_EQ(sgst, t.sgst);
    EXPECT_EQ(igst, t.igst);
    // The document's CGST may run at most one paisa above its SGST.
    EXPECT_LE(t.cgst - t.sgst, 1);
    // WholeRupee makes every bill a multiple of 100 paise.
    EXPECT_EQ(t.billAmount % 100, 0);
  }
}

}  // namespace
}  // namespace tulvar::sales
