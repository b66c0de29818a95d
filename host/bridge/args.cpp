/*
 * Typed decoding of a call's JSON arguments. `parseJson` turns message text into simdjson
 * elements. `Fields` and `Args` read members through `find`/`optional`/`required` and the per-type
 * decoders, which throw `ArgError` with the member's dotted path. When the object's source text is
 * known, `memberText` and `valueExtent` rescan that already-validated text so `raw` can view a
 * value as sent instead of writing it again. `records` and `optRecord` hand each nested object its
 * own start in that text.
 */
#include "args.h"

#include <array>
#include <cstring>
#include <limits>

namespace tulvar::bridge {
namespace {

using simdjson::dom::element_type;

// Numbers and strings are written the way the general JSON writer writes them, so refusal
// texts read the same whichever parser decoded the call.
std::string kindOf(Element value) {
  switch (value.type()) {
    case element_type::NULL_VALUE: return "null";
    case element_type::BOOL: return bool(value) ? "boolean true" : "boolean false";
    case element_type::STRING: return "string " + Json(std::string_view(value)).dump();
    case element_type::INT64: return "integer " + std::to_string(int64_t(value));
    case element_type::UINT64: return "integer " + std::to_string(uint64_t(value));
    case element_type::DOUBLE: return "floating point " + Json(double(value)).dump();
    case element_type::ARRAY: return "an array";
    case element_type::OBJECT: return "an object";
  }
  // Reached only for an element type the switch does not list.
  return "an unreadable value";
}

// Never returns, so decoders such as `decodeInteger` may end on this call without a return
// statement.
[[noreturn]] void wrongType(Element value, const std::string& where, std::string_view expected) {
  throw ArgError("invalid type: " + kindOf(value) + ", expected " + std::string(expected) + " at " + where);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* skipSpace(const char* p, const char* end) {
  while (p < end && isSpace(*p)) ++p;
  return p;
}

// `p` at the opening quote; answers the position after the closing one.
const char* skipString(const char* p, const char* end) {
  // Step past the opening quote so it is not taken as the closing one.
  ++p;
  while (p < end) {
    const void* hit = std::memchr(p, '"', static_cast<std::size_t>(end - p));
    if (!hit) return end;
    const char* quote = static_cast<const char*>(hit);
    // The quote is escaped when an odd number of backslashes stands right before it.
    std::size_t slashes = 0;
    // Counts the backslashes run back from the quote, stopping at the string start: in "a\\" two
    // backslashes (even) precede the quote, so it closes the string; in "a\"b" one (odd) escapes
    // it and the search goes on.
    for (const char* b = quote; b > p && b[-1] == '\\'; --b) ++slashes;
    p = quote + 1;
    if (slashes % 2 == 0) return p;
  }
  // An unterminated string runs to `end`.
  return end;
}

}  // namespace

// Strings end at their closing quote. Scalars end at the first comma, closing bracket or space.
// Objects and arrays end where the bracket depth returns to zero, with strings skipped whole so
// brackets inside them are not counted.
std::string_view valueExtent(const char* begin, const char* end, bool& loose) {
  loose = false;
  const char* p = begin;
  if (p >= end) return {};
  if (*p == '"') return {begin, static_cast<std::size_t>(skipString(p, end) - begin)};
  // A scalar never sets `loose`: its trailing space lies outside the extent.
  if (*p != '{' && *p != '[') {
    while (p < end && *p != ',' && *p != '}' && *p != ']' && !isSpace(*p)) ++p;
    return {begin, static_cast<std::size_t>(p - begin)};
  }
  int depth = 0;
  while (p < end) {
    const char c = *p;
    if (c == '"') {
      p = skipString(p, end);
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return {begin, static_cast<std::size_t>(p + 1 - begin)};
    } else if (isSpace(c)) {
      loose = true;
    }
    ++p;
  }
  // Unbalanced brackets give the rest of the text.
  return {begin, static_cast<std::size_t>(end - begin)};
}

// Walks only the object's top-level members, stepping over each value with `valueExtent`, so a
// same-named key nested deeper is never matched.
std::string_view memberText(const char* begin, const char* end, std::string_view key, bool* loose) {
  if (begin >= end || *begin != '{') return {};
  std::string_view found;
  bool foundLoose = false;
  const char* p = skipSpace(begin + 1, end);
  while (p < end && *p == '"') {
    const char* keyEnd = skipString(p, end);
    // The key is the text between its quotes. The max keeps the length from going negative when
    // `skipString` stops at `end` on an unterminated key.
    const std::string_view name(p + 1, static_cast<std::size_t>(std::max<std::ptrdiff_t>(keyEnd - p - 2, 0)));
    // An escaped key may spell the one asked for; only the decoder can tell, so give up.
    if (name.find('\\') != std::string_view::npos) return {};
    p = skipSpace(keyEnd, end);
    if (p >= end || *p != ':') return {};
    p = skipSpace(p + 1, end);
    bool valueLoose = false;
    const std::string_view value = valueExtent(p, end, valueLoose);
    if (name == key) {  // the last of a repeated key counts, as in the decoder
      found = value;
      foundLoose = valueLoose;
    }
    p = skipSpace(value.data() + value.size(), end);
    // Anything but a comma (normally the closing brace) ends the member list. `{}` ends before the
    // loop, since its first character is not a quote.
    if (p >= end || *p != ',') break;
    p = skipSpace(p + 1, end);
  }
  if (loose != nullptr) *loose = foundLoose;
  // An empty view doubles as "not found", since no valid JSON value has empty text.
  return found;
}

simdjson::error_code parseJson(simdjson::dom::parser& parser, std::string_view text, Element& out, std::string& rewritten) {
  auto error = parser.parse(text.data(), text.size()).get(out);
  // Only a number error gets the fallback; any other error is answered as is.
  if (error != simdjson::NUMBER_ERROR) return error;
  // Parsed without exceptions, so text the general parser also refuses comes back discarded and
  // the first error is answered.
  Json general = Json::parse(text, nullptr, false);
  if (general.is_discarded()) return error;
  // The rewrite writes over-wide integers as floating point, e.g. 100000000000000000000 becomes
  // 1e+20, which simdjson then accepts. `rewritten` must outlive `out`.
  rewritten = general.dump(-1, ' ', false, Json::error_handler_t::replace);
  return parser.parse(rewritten).get(out);
}

Json toJson(Element value) { return Json::parse(simdjson::minify(value)); }

// Packed only when the object has exactly one member, "$bytes", holding a string.
// `{"$bytes":"…","x":1}` stays a plain object.
bool isPackedBytes(Element value) {
  if (!value.is_object()) return false;
  simdjson::dom::object object(value);
  if (object.size() != 1) return false;
  Element bytes;
  return !object.at_key("$bytes").get(bytes) && bytes.is_string();
}

std::vector<std::uint8_t> unpackBytes(Element value, const std::string& where) {
  static constexpr auto kTable = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return t;
  }();
  // Callers check `isPackedBytes` first, so the member exists and is a string.
  const std::string_view text(value["$bytes"]);
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t acc = 0;
  int bits = 0;
  // Base64 decoding, 6 bits per character and a byte out whenever 8 are held. For "AQI=": A=0 and
  // Q=16 make 12 bits, giving byte 1 with 4 bits left. I=8 makes 10 bits, giving byte 2 with 2
  // bits left. '=' stops the loop, giving [1,2]. Leftover bits are dropped.
  for (char c : text) {
    if (c == '=') break;
    const std::int8_t v = kTable[static_cast<unsigned char>(c)];
    if (v < 0) throw ArgError("invalid value: packed bytes are not base64 at " + where);
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xff));
    }
  }
  return out;
}

std::int64_t decodeInteger(Element value, const std::string& where) {
  if (value.type() == element_type::INT64) return int64_t(value);
  // The parser reads every integer that fits 64 signed bits as INT64; an UINT64 is beyond it.
  if (value.type() == element_type::UINT64)
    throw ArgError("invalid value: integer " + std::to_string(uint64_t(value)) + ", expected a 64-bit signed integer at " +
                   where);
  // Floating point numbers (such as a rewritten 1e+20), strings and the rest are refused by type.
  wrongType(value, where, "an integer");
}

std::string decodeText(Element value, const std::string& where) {
  if (!value.is_string()) wrongType(value, where, "a string");
  return std::string(std::string_view(value));
}

std::uint8_t decodeByte(Element value, const std::string& where) {
  if (value.type() == element_type::INT64) {
    const std::int64_t v = int64_t(value);
    if (v >= 0 && v <= 255) return static_cast<std::uint8_t>(v);
    throw ArgError("invalid value: integer " + std::to_string(v) + ", expected a byte (0 to 255) at " + where);
  }
  if (value.type() == element_type::UINT64)
    throw ArgError("invalid value: integer " + std::to_string(uint64_t(value)) + ", expected a byte (0 to 255) at " + where);
  wrongType(value, where, "a byte (0 to 255)");
}

// A null object is accepted; `member` finds nothing in it, so every key reads as missing.
Fields::Fields(Element object, std::string where, const char* source, const char* sourceEnd)
    : object_(object), where_(std::move(where)), source_(source), sourceEnd_(sourceEnd) {
  if (!object_.is_object() && !object_.is_null()) wrongType(object_, where_.empty() ? "the arguments" : where_, "an object");
}

std::string Fields::path(std::string_view key) const {
  return where_.empty() ? std::string(key) : where_ + "." + std::string(key);
}

// Only top-level `Args` set `command_`. Nested records name their path instead, e.g. "in rows[0]".
std::string Fields::missingText(std::string_view key) const {
  if (!command_.empty()) return "command " + command_ + " missing required key " + std::string(key);
  return "missing required key " + std::string(key) + " in " + where_;
}

// Scans all members rather than stopping at the first match, so a repeated key answers its last
// value.
std::optional<Element> member(Element object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  std::optional<Element> found;
  for (auto field : simdjson::dom::object(object)) {
    if (field.key == key) found = field.value;
  }
  return found;
}

std::optional<Element> Fields::find(std::string_view key) const { return member(object_, key); }

// A member present with null counts as absent here, as in every opt* reader.
bool Fields::has(std::string_view key) const { return optional(key).has_value(); }

std::optional<Element> Fields::optional(std::string_view key) const {
  auto v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  return v;
}

// Unlike `optional`, a present null is returned, so `any` and `raw` can hand out null.
Element Fields::required(std::string_view key) const {
  if (auto v = find(key)) return *v;
  throw ArgError(missingText(key));
}

std::int64_t Fields::integer(std::string_view key) const { return decodeInteger(required(key), path(key)); }

std::optional<std::int64_t> Fields::optInteger(std::string_view key) const {
  auto v = optional(key);
  return v ? std::optional(decodeInteger(*v, path(key))) : std::nullopt;
}

std::string Fields::text(std::string_view key) const { return decodeText(required(key), path(key)); }

std::optional<std::string> Fields::optText(std::string_view key) const {
  auto v = optional(key);
  return v ? std::optional(decodeText(*v, path(key))) : std::nullopt;
}

bool Fields::boolean(std::string_view key) const {
  const Element v = required(key);
  if (!v.is_bool()) wrongType(v, path(key), "a boolean");
  return bool(v);
}

std::optional<bool> Fields::optBoolean(std::string_view key) const {
  auto v = optional(key);
  if (!v) return std::nullopt;
  if (!v->is_bool()) wrongType(*v, path(key), "a boolean");
  return bool(*v);
}

std::optional<double> Fields::optNumber(std::string_view key) const {
  auto v = optional(key);
  if (!v) return std::nullopt;
  if (!v->is_number()) wrongType(*v, path(key), "a number");
  // Integers convert to double too, so `optNumber` accepts 3 as 3.0.
  return v->get_double().value_unsafe();
}

std::vector<std::uint8_t> Fields::bytes(std::string_view key) const {
  const Element v = required(key);
  if (isPackedBytes(v)) return unpackBytes(v, path(key));
  if (!v.is_array()) wrongType(v, path(key), "an array of bytes");
  const simdjson::dom::array array(v);
  std::vector<std::uint8_t> out;
  out.reserve(array.size());
  const std::string base = path(key);
  std::size_t i = 0;
  for (Element b : array) {
    // Fast path for the common case; the decoder builds the message only on failure.
    if (b.type() == element_type::INT64 && int64_t(b) >= 0 && int64_t(b) <= 255) {
      out.push_back(static_cast<std::uint8_t>(int64_t(b)));
    } else {
      out.push_back(decodeByte(b, base + "[" + std::to_string(i) + "]"));
    }
    ++i;
  }
  return out;
}

std::optional<std::vector<std::string>> Fields::optTextArray(std::string_view key) const {
  auto v = optional(key);
  if (!v) return std::nullopt;
  if (!v->is_array()) wrongType(*v, path(key), "an array of strings");
  std::vector<std::string> out;
  // `out.size()` before the push equals the element's index, giving paths like tags[2].
  for (Element e : simdjson::dom::array(*v)) out.push_back(decodeText(e, path(key) + "[" + std::to_string(out.size()) + "]"));
  return out;
}

std::optional<std::vector<std::int64_t>> Fields::optIntegerArray(std::string_view key) const {
  auto v = optional(key);
  if (!v) return std::nullopt;
  if (!v->is_array()) wrongType(*v, path(key), "an array of integers");
  std::vector<std::int64_t> out;
  for (Element e : simdjson::dom::array(*v)) out.push_back(decodeInteger(e, path(key) + "[" + std::to_string(out.size()) + "]"));
  return out;
}

Json Fields::any(std::string_view key) const {
  const Element v = required(key);
  // Packed bytes are expanded back into an array of numbers, so the caller sees what the page held
  // before packing.
  if (!isPackedBytes(v)) return toJson(v);
  Json array = Json::array();
  for (std::uint8_t b : unpackBytes(v, path(key))) array.push_back(b);
  return array;
}

// `required` runs first so a missing key throws even when the text scan could answer.
std::string_view Fields::raw(std::string_view key, std::string& scratch) const {
  const Element v = required(key);
  if (source_ != nullptr) {
    bool loose = false;
    const std::string_view text = memberText(source_, sourceEnd_, key, &loose);
    // Falls back to minified text when the source is unknown, the key is not found by the scan
    // (e.g. written with escapes), or the value holds white space outside strings.
    if (!text.empty() && !loose) return text;
  }
  scratch = simdjson::minify(v);
  return scratch;
}

std::vector<Fields> Fields::records(std::string_view key) const {
  const Element v = required(key);
  if (!v.is_array()) wrongType(v, path(key), "an array of objects");
  const simdjson::dom::array array(v);
  // Where each element's text starts, when the array's own text is known.
  const char* at = nullptr;
  const char* end = sourceEnd_;
  if (source_ != nullptr) {
    const std::string_view text = memberText(source_, sourceEnd_, key);
    if (!text.empty() && text.front() == '[') at = skipSpace(text.data() + 1, end);
  }
  std::vector<Fields> out;
  out.reserve(array.size());
  std::size_t i = 0;
  for (Element e : array) {
    std::string where = path(key) + "[" + std::to_string(i++) + "]";
    if (!e.is_object()) wrongType(e, where, "an object");
    const char* start = at;
    if (at != nullptr) {
      bool loose = false;
      const std::string_view item = valueExtent(at, end, loose);
      at = skipSpace(item.data() + item.size(), end);
      // After the last element no comma follows and `at` becomes null. It advances in step with
      // simdjson's iteration, which follows text order.
      at = at < end && *at == ',' ? skipSpace(at + 1, end) : nullptr;
    }
    // Each record keeps the whole message's end; `memberText` stops at the record's closing brace
    // on its own.
    out.emplace_back(e, std::move(where), start, end);
  }
  return out;
}

std::optional<Fields> Fields::optRecord(std::string_view key) const {
  auto v = optional(key);
  if (!v) return std::nullopt;
  if (!v->is_object()) wrongType(*v, path(key), "an object");
  const char* start = nullptr;
  if (source_ != nullptr) {
    const std::string_view text = memberText(source_, sourceEnd_, key);
    // Points at the object's "{", as `memberText` requires for later reads.
    if (!text.empty()) start = text.data();
  }
  return Fields(*v, path(key), start, sourceEnd_);
}

Args::Args(std::string command, Element object, const char* source, const char* sourceEnd)
    : Fields(object, "", source, sourceEnd) {
  // Set after the base constructor because `command_` is a protected base member the `Fields`
  // constructor leaves empty.
  command_ = std::move(command);
}

}  // namespace tulvar::bridge
