// Uploaded images (the company logo of the print settings, item category images): stored in the data folder under
// names of the server's own choosing and served back from "/storage/media/…".
#pragma once

#include "core/app.h"

namespace tulvar {

void registerMediaRoutes(App& app);

// Checks the request's "image" part (present, at most 5 MB, a PNG, JPEG or WebP by its bytes),
// adding field errors; on success `extension` names the kind.
const FormPart* checkedImage(const Request& req, FieldErrors& errors, const char*& extension);
// Stores a checked image under a name of the server's choosing; answers its address.
std::string storeImage(Ctx& ctx, const FormPart& image, const char* extension);

}  // namespace tulvar
