#include "json.h"

#include <simdjson.h>

namespace tulvar::store {

bool isJson(std::string_view text) {
  thread_local simdjson::dom::parser parser;
  const auto error = parser.parse(text.data(), text.size()).error();
  if (error == simdjson::SUCCESS) return true;
  // The fast parser stops at integers beyond 64 bits and at very deep nesting; the general
  // one has the last word on those.
  if (error == simdjson::NUMBER_ERROR || error == simdjson::DEPTH_ERROR) return Json::accept(text);
  return false;
}

std::string jsonError(std::string_view text) {
  try {
    [[maybe_unused]] const Json parsed = Json::parse(text);
    return {};
  } catch (const Json::exception& e) {
    return e.what();
  }
}

}  // namespace tulvar::store
