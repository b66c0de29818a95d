// Uploaded images (the company logo of the print settings): stored in the data folder under
// names of the server's own choosing and served back from "/storage/media/…".
#pragma once

#include "core/app.h"

namespace tulvar {

void registerMediaRoutes(App& app);

}  // namespace tulvar
