// Support tickets: what a user reported from the help drawer, with the conversation on it.
#pragma once

#include "core/app.h"

namespace tulvar {

void registerSupportRoutes(App& app);

}  // namespace tulvar
