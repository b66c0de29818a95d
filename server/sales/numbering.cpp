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

std::string nextNumber(db::Connection& c, int64_t tenant, const std::string& docType, const std::string& prefix,
                       const std::string& date) {
  std::string fy = financialYear(date);
  c.prepare(
       "INSERT OR IGNORE INTO sequences (tenant_id, doc_type, financial_year, prefix, padding, next_number) VALUES (?,?,?,?,4,1)")
      .binds(tenant, docType, fy, prefix)
      .run();
  // One statement takes the number and moves the sequence on.
  auto st = c.prepare(
      "UPDATE sequences SET next_number=next_number+1 WHERE tenant_id=? AND doc_type=? AND financial_year=? "
      "RETURNING next_number-1, padding, prefix");
  st.binds(tenant, docType, fy);
  st.step();
  std::string n = std::to_string(st.getInt(0));
  auto pad = static_cast<size_t>(st.getInt(1));
  if (n.size() < pad) n = std::string(pad - n.size(), '0') + n;
  std::string result = st.getText(2) + "/" + fy + "/" + n;
  st.step();
  return result;
}

}  // namespace tulvar::sales
