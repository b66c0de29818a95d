// Document numbers: "<prefix>/<financial year>/<padded number>", one sequence per tenant,
// document type and financial year.
#pragma once

#include <cstdint>
#include <string>

#include "db/sqlite.h"

namespace tulvar::sales {

// "2025-26" for any date from 1 April 2025 to 31 March 2026.
std::string financialYear(const std::string& isoDate);

// Takes the next number of the sequence, creating it (padding 4, starting at 1) when missing.
std::string nextNumber(db::Connection& c, int64_t tenant, const std::string& docType, const std::string& prefix,
                       const std::string& date);

}  // namespace tulvar::sales
