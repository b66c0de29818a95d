#pragma once

#include "outcome.h"

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tulvar::bridge {

// One decoded JSON value of a call. It points into the parser's document, which lives as long
// as the call's arguments are read.
using Element = simdjson::dom::element;

// Thrown while decoding arguments; the registry turns it into the call's rejection text
// before the command has done anything.
class ArgError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Typed reads of one JSON object. Used for the top-level argument object of a call and for
// nested records (an UpsertRow, a QuerySpec). `where` names the object in messages.
// `source`, when known, is where the object's own text starts in the call message: `raw`
// then hands out a value's text as sent instead of writing it again.
class Fields {
 public:
  Fields(Element object, std::string where, const char* source = nullptr, const char* sourceEnd = nullptr);

  [[nodiscard]] std::int64_t integer(std::string_view key) const;
  [[nodiscard]] std::optional<std::int64_t> optInteger(std::string_view key) const;
  [[nodiscard]] std::string text(std::string_view key) const;
  [[nodiscard]] std::optional<std::string> optText(std::string_view key) const;
  [[nodiscard]] bool boolean(std::string_view key) const;
  [[nodiscard]] std::optional<bool> optBoolean(std::string_view key) const;
  // Any JSON number, integers included.
  [[nodiscard]] std::optional<double> optNumber(std::string_view key) const;
  [[nodiscard]] std::vector<std::uint8_t> bytes(std::string_view key) const;
  [[nodiscard]] std::optional<std::vector<std::string>> optTextArray(std::string_view key) const;
  [[nodiscard]] std::optional<std::vector<std::int64_t>> optIntegerArray(std::string_view key) const;
  // Any JSON value, null included; only a missing key is refused.
  [[nodiscard]] Json any(std::string_view key) const;
  // Any JSON value, null included, as compact JSON text: the text the page sent when it was
  // already compact (a view into the message), otherwise written into `scratch`. Never built
  // into an object.
  [[nodiscard]] std::string_view raw(std::string_view key, std::string& scratch) const;
  // The elements of an array, each to be read with `Fields` as a record.
  [[nodiscard]] std::vector<Fields> records(std::string_view key) const;
  [[nodiscard]] std::optional<Fields> optRecord(std::string_view key) const;

  [[nodiscard]] bool has(std::string_view key) const;

 protected:
  [[nodiscard]] std::string missingText(std::string_view key) const;
  [[nodiscard]] Element required(std::string_view key) const;
  [[nodiscard]] std::optional<Element> optional(std::string_view key) const;
  [[nodiscard]] std::optional<Element> find(std::string_view key) const;
  [[nodiscard]] std::string path(std::string_view key) const;

  Element object_;
  std::string where_;
  std::string command_;  // set for a call's top-level arguments
  const char* source_ = nullptr;
  const char* sourceEnd_ = nullptr;
};

// The argument object of one command call. A missing required key reads
// "command <name> missing required key <key>".
class Args : public Fields {
 public:
  Args(std::string command, Element object, const char* source = nullptr, const char* sourceEnd = nullptr);
  [[nodiscard]] const std::string& command() const { return command_; }
};

// Large byte arrays travel from the page as {"$bytes": "<base64>"} (the page script packs arrays
// of 1024 or more integers 0..255 given as top-level arguments); everything else travels as is.
[[nodiscard]] bool isPackedBytes(Element value);
std::vector<std::uint8_t> unpackBytes(Element value, const std::string& where);

// Decoders for single values, shared by `Fields` and by callers that hold a bare value.
std::int64_t decodeInteger(Element value, const std::string& where);
std::string decodeText(Element value, const std::string& where);
std::uint8_t decodeByte(Element value, const std::string& where);

// Parses JSON text with simdjson. Integers beyond 64 bits, which simdjson refuses, read as
// floating point numbers the way they always have: such text is rewritten once through the
// general parser and parsed again. Answers the parse error when the text is not JSON.
// `text` must stay alive and unchanged while the element is used; it is the text `raw` views
// point into (the rewritten copy, when one was needed, is kept in `rewritten`).
simdjson::error_code parseJson(simdjson::dom::parser& parser, std::string_view text, Element& out, std::string& rewritten);

// The extent of the JSON value starting at `begin` (no leading space) in text that has already
// been validated as JSON. `loose` tells whether the value holds white space outside its strings.
std::string_view valueExtent(const char* begin, const char* end, bool& loose);

// The text of the last member named `key` of the object whose text starts at `begin` (the "{"),
// or an empty view when there is none or when a key is written with escapes (only the decoder
// can tell what those spell). `loose` as for `valueExtent`.
std::string_view memberText(const char* begin, const char* end, std::string_view key, bool* loose = nullptr);

// The last member named `key` of an object (a repeated key: the last one counts).
std::optional<Element> member(Element object, std::string_view key);

// A decoded value as the general JSON type (for small values and tests).
Json toJson(Element value);

}  // namespace tulvar::bridge
