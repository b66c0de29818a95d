// ZIP archives of rendered files.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tulvar::print {

// Entries are (name, bytes); answers the archive's bytes.
std::string zipFiles(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace tulvar::print
