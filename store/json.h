#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace tulvar::store {

// Objects keep their keys in the order they were written: stored records read back as the
// server sent them, and answers list their keys in the documented order.
using Json = nlohmann::ordered_json;

// Whether `text` is one complete JSON value. Integers beyond 64 bits count as numbers, as they
// always have.
bool isJson(std::string_view text);

// The parser's message for text that is not JSON (empty when it is).
std::string jsonError(std::string_view text);

}  // namespace tulvar::store
