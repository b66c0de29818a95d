#include "sales/numbering.h"

#include <cstdio>

namespace tulvar::sales {

std::string financialYear(const std::string& isoDate) {
  int y = std::stoi(isoDate.substr(0, 4));
  int m = std::stoi(isoDate.substr(5, 2));
  int start = m >= 4 ? y : y - 1;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d-%02d", start, (start + 1) % 100);
  return buf;
}

namespace {

// The number a sequence row gives, e.g. "INV/2025-26/0042"; the statement is stepped to its end.
std::string format(db::Statement& st, const std::string& fy) {
  std::string n = std::to_string(st.getInt(0));
  auto pad = static_cast<size_t>(st.getInt(1));
  if (n.size() < pad) n = std::string(pad - n.size(), '0') + n;
  std::string result = st.getText(2) + "/" + fy + "/" + n;
  st.step();
  return result;
}

}  // namespace

std::string nextNumber(db::Connection& c, int64_t tenant, const std::string& docType, const std::string& prefix,
                       const std::string& date) {
  std::string fy = financialYear(date);
  // One statement takes the number and moves the sequence on; a year's first number creates it.
  const char* take =
      "UPDATE sequences SET next_number=next_number+1 WHERE tenant_id=? AND doc_type=? AND financial_year=? "
      "RETURNING next_number-1, padding, prefix";
  {
    auto probe = c.prepare(take);
    if (probe.binds(tenant, docType, fy).step()) return format(probe, fy);
  }
  c.prepare("INSERT INTO sequences (tenant_id, doc_type, financial_year, prefix, padding, next_number) VALUES (?,?,?,?,4,1)")
      .binds(tenant, docType, fy, prefix)
      .run();
  auto st = c.prepare(take);
  st.binds(tenant, docType, fy).step();
  return format(st, fy);
}

}  // namespace tulvar::sales
