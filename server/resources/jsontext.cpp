/*
 * Finds scalar values in JSON text by JSON pointer and writes new text over their exact bytes, and
 * lists two numeric fields of each element of an array, using simdjson's on-demand parser. Both
 * functions copy the input into a padded buffer, parse it with a parser kept per thread, and
 * return nullopt for any parse or lookup failure. replace gathers one span per pointer, made of a
 * byte offset, a length and the replacement text, and only then splices them into a copy of the
 * input. The rest of the input is kept byte for byte.
 */
#include "resources/jsontext.h"

#include <simdjson.h>

#include <algorithm>

namespace tulvar::jsontext {

namespace {

// One parser per thread: it keeps its buffers between documents.
simdjson::ondemand::parser& parser() {
  thread_local simdjson::ondemand::parser p;
  return p;
}

// Only a JSON number counts. A string such as "4", a null, a boolean or a container yields
// nullopt, as does a number that get_double cannot read.
std::optional<double> numberOf(simdjson::ondemand::value v) {
  simdjson::ondemand::json_type type;
  if (v.type().get(type) || type != simdjson::ondemand::json_type::number) return std::nullopt;
  double d = 0;
  if (v.get_double().get(d)) return std::nullopt;
  return d;
}

}  // namespace

std::optional<std::string> replace(std::string_view json, const std::vector<std::pair<std::string, std::string>>& values) {
  // simdjson needs padding past the end of its input, so the view is copied. Offsets into this
  // copy match offsets into `json`.
  simdjson::padded_string text(json);
  simdjson::ondemand::document doc;
  if (parser().iterate(text).get(doc)) return std::nullopt;
  struct Span {
    size_t at, length;
    const std::string* with;
  };
  std::vector<Span> spans;
  for (const auto& [pointer, with] : values) {
    simdjson::ondemand::value v;
    // A pointer that names nothing, such as an index past the end, fails the whole call rather
    // than skipping that pair.
    if (doc.at_pointer(pointer).get(v)) return std::nullopt;
    simdjson::ondemand::json_type type;
    // Objects and arrays are refused because only a single token's bytes are replaced. Strings,
    // numbers, booleans and null pass.
    if (v.type().get(type) || type == simdjson::ondemand::json_type::object || type == simdjson::ondemand::json_type::array) {
      return std::nullopt;
    }
    // The token is a view into `text`, so its offset in the input can be found by pointer
    // subtraction.
    std::string_view raw = v.raw_json_token();
    // The token runs on over any white space up to the next one.
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\n' || raw.back() == '\r' || raw.back() == '\t')) {
      raw.remove_suffix(1);
    }
    // For {"balance":12.5} and "/balance", the span is offset 11, length 4. The pointer to `with`
    // refers to the caller's vector, which outlives this call.
    spans.push_back({static_cast<size_t>(raw.data() - text.data()), raw.size(), &with});
  }
  // From the end backwards, so that each offset still holds when its turn comes.
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.at > b.at; });
  // After the descending sort, a pointer given twice, or two pointers that reach the same value,
  // land next to each other with equal offsets.
  for (size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].at == spans[i - 1].at) return std::nullopt;  // one value named twice
  }
  std::string out(json);
  for (const auto& s : spans) out.replace(s.at, s.length, *s.with);
  return out;
}

std::optional<std::vector<Element>> elements(std::string_view json, const std::string& pointer, const std::string& firstKey,
                                             const std::string& secondKey) {
  simdjson::padded_string text(json);
  simdjson::ondemand::document doc;
  if (parser().iterate(text).get(doc)) return std::nullopt;
  simdjson::ondemand::array array;
  // Fails when the pointer is missing or names a non-array, such as {"w":{}}.
  if (doc.at_pointer(pointer).get_array().get(array)) return std::nullopt;
  std::vector<Element> out;
  size_t index = 0;
  for (auto item : array) {
    // The index counts every item, so it stays the item's position in the array even for items
    // that are not objects.
    Element e{index++, std::nullopt, std::nullopt};
    simdjson::ondemand::object object;
    // An item that is not an object is still listed, with both numbers left empty.
    if (!item.get_object().get(object)) {
      for (auto field : object) {
        std::string_view key;
        // A bad key or value inside any object discards the whole list, not just that element.
        if (field.unescaped_key().get(key)) return std::nullopt;
        simdjson::ondemand::value v;
        if (field.value().get(v)) return std::nullopt;
        // If a key occurs twice in one object, the later occurrence decides. A key equal to both
        // names fills both fields.
        if (key == firstKey) e.first = numberOf(v);
        if (key == secondKey) e.second = numberOf(v);
      }
    }
    out.push_back(e);
  }
  return out;
}

}  // namespace tulvar::jsontext
