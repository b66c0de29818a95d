#pragma once

#include <nlohmann/json.hpp>

namespace tulvar::store {

// Objects keep their keys in the order they were written: stored records read back as the
// server sent them, and answers list their keys in the documented order.
using Json = nlohmann::ordered_json;

}  // namespace tulvar::store
