// The small masters: declarations and their calls beyond the generic ones.
#pragma once

#include <string>
#include <vector>

#include "core/app.h"

namespace tulvar::resources {

const std::vector<std::string>& masterFamilyNames();
void declareMasterFamilies();
void registerMasterActions(App& app);

}  // namespace tulvar::resources
