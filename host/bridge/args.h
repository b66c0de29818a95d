#pragma once

#include "outcome.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tulvar::bridge {

// Thrown while decoding arguments; the registry turns it into the call's rejection text
// before the command has done anything.
class ArgError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Typed reads of one JSON object. Used for the top-level argument object of a call and for
// nested records (an UpsertRow, a QuerySpec). `where` names the object in messages.
class Fields {
 public:
  Fields(const Json& object, std::string where);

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
  // The elements of an array, each to be read with `Fields` as a record.
  [[nodiscard]] std::vector<Fields> records(std::string_view key) const;
  [[nodiscard]] std::optional<Fields> optRecord(std::string_view key) const;

  [[nodiscard]] bool has(std::string_view key) const;
  [[nodiscard]] const Json& json() const { return object_; }

 protected:
  [[nodiscard]] std::string missingText(std::string_view key) const;
  [[nodiscard]] const Json& required(std::string_view key) const;
  [[nodiscard]] const Json* optional(std::string_view key) const;
  [[nodiscard]] std::string path(std::string_view key) const;

  const Json& object_;
  std::string where_;
  std::string command_;  // set for a call's top-level arguments
};

// The argument object of one command call. A missing required key reads
// "command <name> missing required key <key>".
class Args : public Fields {
 public:
  Args(std::string command, const Json& object);
  [[nodiscard]] const std::string& command() const { return command_; }
};

// Large byte arrays travel from the page as {"$bytes": "<base64>"} (the page script packs arrays
// of 1024 or more integers 0..255 given as top-level arguments); everything else travels as is.
[[nodiscard]] bool isPackedBytes(const Json& value);
std::vector<std::uint8_t> unpackBytes(const Json& value, const std::string& where);

// Decoders for single values, shared by `Fields` and by callers that hold a bare value.
std::int64_t decodeInteger(const Json& value, const std::string& where);
std::string decodeText(const Json& value, const std::string& where);
std::uint8_t decodeByte(const Json& value, const std::string& where);

}  // namespace tulvar::bridge
