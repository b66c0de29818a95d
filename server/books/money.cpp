#include "books/money.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tulvar::money {

int64_t divRound(Wide num, Wide den) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  Wide q = num / den;
  Wide r = num % den;  // same sign as num
  if (r < 0) r = -r;
  if (2 * r >= den) q += num < 0 ? -1 : 1;
  return static_cast<int64_t>(q);
}

int64_t scaled(double x, int digits) {
  if (!std::isfinite(x) || x == 0) return 0;
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x);  // shortest text that reads back as x
  const char* p = buf;
  const char* end = res.ptr;
  bool negative = *p == '-';
  if (negative) ++p;
  // Digits of the mantissa as one integer (17 significant digits at most), and how many follow the point.
  Wide mantissa = 0;
  int fraction = 0;
  bool afterPoint = false;
  for (; p < end && *p != 'e'; ++p) {
    if (*p == '.') {
      afterPoint = true;
      continue;
    }
    mantissa = mantissa * 10 + (*p - '0');
    if (afterPoint) ++fraction;
  }
  int exponent = 0;
  if (p < end && *p == 'e') {
    // The buffer has no terminator, so read the exponent within [p, end) only.
    const char* e = p + 1;
    if (e < end && *e == '+') ++e;
    std::from_chars(e, end, exponent);
  }
  int shift = digits + exponent - fraction;  // value × 10^digits = mantissa × 10^shift
  if (shift >= 0) {
    if (shift > 18) return negative ? INT64_MIN : INT64_MAX;
    for (int i = 0; i < shift; ++i) mantissa *= 10;
    return static_cast<int64_t>(negative ? -mantissa : mantissa);
  }
  if (shift < -36) return 0;
  Wide den = 1;
  for (int i = 0; i < -shift; ++i) den *= 10;
  return divRound(negative ? -mantissa : mantissa, den);
}

}  // namespace tulvar::money
