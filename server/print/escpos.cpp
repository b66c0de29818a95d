/*
 * Builds an ESC/POS byte stream for a sales receipt on a roll printer, and base64-encodes raw
 * bytes. Slip collects command bytes and wrapped text in one buffer. escposReceipt drives it from
 * top to bottom: header, party details, item lines, totals, payments, footer and cut. It then
 * returns that buffer. Small helpers format amounts as "Rs" strings with Indian digit grouping,
 * and quantities as whole or two-decimal text.
 */
#include "print/escpos.h"

#include <openssl/evp.h>

#include <cmath>
#include <vector>

#include "print/document.h"

namespace tulvar::print {

namespace {

class Slip {
 public:
  // Every slip starts with ESC @, which resets the printer's modes before any other command.
  explicit Slip(int cols) : cols_(cols) { bytes_ += "\x1b@"; }
  // ESC a takes 0 for left and 1 for centre, which is how escposReceipt uses it.
  void align(int n) { cmd({0x1b, 'a', n}); }
  void bold(bool on) { cmd({0x1b, 'E', on ? 1 : 0}); }
  // GS ! packs the width multiplier minus one into the high nibble and the height multiplier minus
  // one into the low nibble: size(2,2) sends 0x11 and size(1,2) sends 0x01.
  void size(int w, int h) { cmd({0x1d, '!', ((w - 1) << 4) | (h - 1)}); }
  void feed(int n) { bytes_.append(static_cast<size_t>(n), '\n'); }
  void cut() {
    // Three blank lines are fed before the GS V cut command.
    feed(3);
    cmd({0x1d, 'V', 1});
  }
  // Long text wraps at the roll width, breaking at spaces where it can.
  void text(const std::string& s) {
    std::string rest = ascii(s);
    // Each pass emits one line of at most cols_ characters and drops the space it broke at. With
    // no usable space (none found, or only at index 0), it hard-breaks at exactly cols_ and keeps
    // every character. For example, 40 letters with no space on a 32-column roll become 32 and
    // then 8.
    while (static_cast<int>(rest.size()) > cols_) {
      auto cut = rest.rfind(' ', static_cast<size_t>(cols_));
      size_t at = (cut == std::string::npos || cut == 0) ? static_cast<size_t>(cols_) : cut;
      bytes_ += rest.substr(0, at) + "\n";
      rest = rest.substr(at == static_cast<size_t>(cols_) ? at : at + 1);
    }
    bytes_ += rest + "\n";
  }
  void twoCol(const std::string& left, const std::string& right) {
    // The right side is capped at the width, so room never underflows. The left side is then
    // truncated or space-padded to fill it exactly. For example, at 32 columns, "Rs 1,250.00" (11
    // characters) leaves 21 columns for the label.
    std::string r = ascii(right).substr(0, static_cast<size_t>(cols_));
    std::string l = ascii(left);
    size_t room = static_cast<size_t>(cols_) - r.size();
    if (l.size() > room) l = l.substr(0, room);
    l.append(room - l.size(), ' ');
    bytes_ += l + r + "\n";
  }
  void label(const std::string& name, const std::string& value) {
    std::string n = name;
    // Names are padded to six characters so the colons line up, so "Ref" prints as "Ref   : ".
    n.append(n.size() < 6 ? 6 - n.size() : 0, ' ');
    text(n + ": " + value);
  }
  void divider() { bytes_ += std::string(static_cast<size_t>(cols_), '-') + "\n"; }
  const std::string& bytes() const { return bytes_; }

 private:
  void cmd(std::initializer_list<int> b) {
    for (int v : b) bytes_.push_back(static_cast<char>(v));
  }
  // Receipt printers take single-byte text: anything outside ASCII prints as "?".
  static std::string ascii(const std::string& s) {
    std::string out;
    // UTF-8 continuation bytes (10xxxxxx) are dropped, so each multi-byte character becomes
    // exactly one "?" and keeps its single column.
    for (size_t i = 0; i < s.size(); ++i) {
      auto ch = static_cast<unsigned char>(s[i]);
      if (ch < 0x80) {
        out.push_back(static_cast<char>(ch));
      } else if ((ch & 0xC0) != 0x80) {
        out.push_back('?');  // first byte of a multi-byte character
      }
    }
    return out;
  }
  int cols_;
  std::string bytes_;
};

// The sign goes before "Rs" and the grouping uses the magnitude, so -12.5 becomes "-Rs 12.50".
std::string rs(double v) { return std::string(v < 0 ? "-" : "") + "Rs " + indianAmount(std::fabs(v)); }

std::string qty(double q) {
  // Values within 1e-9 of a whole number print with no decimals, so 3.0 gives "3" and 2.5 gives
  // "2.50".
  if (std::fabs(q - std::round(q)) < 1e-9) return std::to_string(static_cast<long long>(std::round(q)));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", q);
  return buf;
}

// An absent key reads as 0; otherwise util::numberOr is asked with 0 as its fallback.
double num(const json& o, const char* k) { return o.contains(k) ? util::numberOr(o[k], 0.0) : 0.0; }

}  // namespace

std::string escposReceipt(const json& record, const json& company, int width) {
  Slip s(width);
  std::string name = util::textOr(company.value("name", json()), "");
  s.align(1);
  s.bold(true);
  s.size(2, 2);
  // When the company has no name, the large title line also reads "Sales Receipt", so that text
  // appears twice.
  s.text(name.empty() ? "Sales Receipt" : name);
  s.size(1, 1);
  s.bold(false);
  s.text("Sales Receipt");
  s.feed(1);
  s.align(0);
  std::string number = util::textOr(record.value("invoice_id", json()), "");
  if (!number.empty()) s.label("Ref", number);
  s.label("Date", util::textOr(record.value("invoice_date", json()), ""));
  const json& cust = record.value("customer", json());
  std::string party = cust.is_object() ? util::textOr(cust.value("name", json()), "") : "";
  // The customer object's name wins, then customer_name, with "Walk-in Customer" as textOr's
  // fallback.
  if (party.empty()) party = util::textOr(record.value("customer_name", json()), "Walk-in Customer");
  s.label("Party", party);
  std::string phone = util::textOr(record.value("customer_phone", json()), "");
  if (!phone.empty()) s.label("Phone", phone);
  s.divider();
  double totalQty = 0;
  int lines = 0;
  for (const auto& l : record.value("items", json::array())) {
    const json& item = l.value("item", json());
    std::string iname = item.is_object() ? util::textOr(item.value("name", json()), "") : "";
    if (iname.empty()) iname = util::textOr(l.value("item_name", json()), "Item");
    double q = num(l, "quantity"), price = num(l, "unit_price");
    // Line total is quantity times price, less the line discount, plus tax unless the price is
    // tax-inclusive. For example, 2 x 100 - 10 + 9 tax gives 199; if inclusive, it gives 190.
    double gross = q * price - num(l, "discount_amount");
    double total = l.value("is_tax_inclusive", false) ? gross : gross + num(l, "tax_amount");
    s.text(iname);
    s.twoCol("  " + qty(q) + " x " + indianAmount(price), rs(total));
    totalQty += q;
    ++lines;
  }
  s.divider();
  s.twoCol("Sub Total", rs(num(record, "sales_value")));
  // Tax, delivery and savings lines appear only when positive.
  if (num(record, "tax_amount") > 0) s.twoCol("Tax", rs(num(record, "tax_amount")));
  if (num(record, "fare") > 0) s.twoCol("Delivery", rs(num(record, "fare")));
  if (num(record, "discount_amount") > 0) s.twoCol("You Saved", rs(num(record, "discount_amount")));
  // Round off shows only from half a paisa in either direction, so 0.004 is hidden.
  if (std::fabs(num(record, "round_off")) >= 0.005) s.twoCol("Round Off", rs(num(record, "round_off")));
  s.bold(true);
  // Only the height is doubled; the width stays single so twoCol's column count still matches the
  // roll.
  s.size(1, 2);
  s.twoCol("TOTAL", rs(num(record, "bill_amount")));
  s.size(1, 1);
  s.bold(false);
  const json& payments = record.value("payments", json());
  // Split payments print one line each. Otherwise a single payment_method prints with
  // receipt_amount. With neither, no payment line appears.
  if (payments.is_array() && !payments.empty()) {
    for (const auto& p : payments) {
      const json& pm = p.value("payment_method", json());
      s.twoCol(pm.is_object() ? util::textOr(pm.value("name", json()), "Paid") : "Paid", rs(num(p, "amount")));
    }
  } else if (record.value("payment_method", json()).is_object()) {
    s.twoCol(util::textOr(record["payment_method"].value("name", json()), "Paid"), rs(num(record, "receipt_amount")));
  }
  if (num(record, "change_amount") > 0) s.twoCol("Change", rs(num(record, "change_amount")));
  s.divider();
  s.align(1);
  // The count is of item lines, while qty sums their quantities, so 2 lines of 3 and 1.5 print "2
  // item(s), qty 4.50".
  s.text(std::to_string(lines) + " item(s), qty " + qty(totalQty));
  s.feed(1);
  s.text("Thank you for shopping!");
  s.cut();
  return s.bytes();
}

std::string base64(const std::string& bytes) {
  // Four output bytes per three input bytes, rounded up, plus one for the NUL that EVP_EncodeBlock
  // writes. The returned length n excludes that NUL.
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n));
}

}  // namespace tulvar::print
