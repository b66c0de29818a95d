#include "sales/tax.h"

#include <gtest/gtest.h>

namespace tulvar::sales {
namespace {

struct Case {
  const char* name;
  std::vector<Line> lines;
  const char* discountType;
  double discountValue;
  Rounding rounding;
  const char* partyState;
  double tax, roundOff, bill, cgst, igst;
};

// Worked figures of the billing rules, including the paise edge cases.
TEST(DocumentFigures, WorkedExamples) {
  const Case cases[] = {
      {"inclusive 18% keeps the price", {{1, 118, 18, true}}, "", 0, Rounding::None, "", 18, 0, 118, 9, 0},
      {"exclusive 18% adds tax", {{1, 118, 18, false}}, "", 0, Rounding::WholeRupee, "", 21.24, -0.24, 139, 10.62, 0},
      {"10% discount scales tax", {{1, 1000, 18, false}}, "percent", 10, Rounding::None, "", 162, 0, 1062, 81, 0},
      {"pos paise round up", {{3, 99.99, 5, false}}, "", 0, Rounding::WholeRupee, "27", 15, 0.03, 315, 7.5, 0},
      {"pos discount at 12%", {{1, 1000, 12, false}}, "percent", 10, Rounding::WholeRupee, "", 108, 0, 1008, 54, 0},
      {"inter-state goes to IGST", {{2, 50, 18, false}}, "", 0, Rounding::WholeRupee, "29", 18, 0, 118, 0, 18},
      {"flat discount above subtotal is capped", {{1, 100, 0, false}}, "flat", 500, Rounding::WholeRupee, "", 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Totals t = compute(c.lines, c.discountType, c.discountValue, 0, "27", c.partyState, c.rounding);
    EXPECT_DOUBLE_EQ(t.taxAmount, c.tax);
    EXPECT_DOUBLE_EQ(t.roundOff, c.roundOff);
    EXPECT_DOUBLE_EQ(t.billAmount, c.bill);
    EXPECT_DOUBLE_EQ(t.cgst, c.cgst);
    EXPECT_DOUBLE_EQ(t.igst, c.igst);
    EXPECT_NEAR(t.cgst + t.sgst + t.igst, t.taxAmount, 1e-9);
  }
}

// Line shares must add up to the document figures, whatever the rounding of each share.
TEST(DocumentFigures, LineSharesAddUp) {
  std::vector<Line> lines = {{3, 33.33, 18, false}, {1, 10.01, 5, true}, {7, 1.11, 12, false}};
  Totals t = compute(lines, "percent", 7, 0, "27", "", Rounding::WholeRupee);
  double tax = 0, discount = 0;
  for (const auto& l : t.lines) {
    tax += l.tax;
    discount += l.discount;
  }
  EXPECT_NEAR(tax, t.taxAmount, 1e-9);
  EXPECT_NEAR(discount, t.discount, 1e-9);
}

}  // namespace
}  // namespace tulvar::sales
