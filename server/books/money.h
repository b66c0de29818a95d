// Money and quantities as integers: paise for amounts, thousandths for quantities and basis points
// for rates. Every rounding in the books goes through here, with one rule: a half rounds away
// from zero, judged on the decimal as written (4.015 is four rupees one and a half paise, not the
// binary fraction just below it). The client's money helpers follow the same rule.
#pragma once

#include <cstdint>

namespace tulvar::money {

using Wide = __int128;

// num / den rounded to the nearest integer, halves away from zero. den must not be 0.
int64_t divRound(Wide num, Wide den);

// x × 10^digits rounded by the rule above, reading x as its shortest decimal. Not finite → 0.
int64_t scaled(double x, int digits);

inline int64_t toPaise(double rupees) { return scaled(rupees, 2); }
inline int64_t toMilli(double quantity) { return scaled(quantity, 3); }
inline double rupees(int64_t paise) { return static_cast<double>(paise) / 100.0; }
inline double quantity(int64_t milli) { return static_cast<double>(milli) / 1000.0; }
inline double round2(double x) { return rupees(toPaise(x)); }

}  // namespace tulvar::money
