// A POS invoice as raw receipt-printer (ESC/POS) bytes for a roll of 32 or 48 characters.
#pragma once

#include <string>

#include "core/api.h"

namespace tulvar::print {

std::string escposReceipt(const json& record, const json& company, int width);
std::string base64(const std::string& bytes);

}  // namespace tulvar::print
