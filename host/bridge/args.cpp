#include "args.h"

#include <array>
#include <limits>

namespace tulvar::bridge {
namespace {

std::string kindOf(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean true" : "boolean false";
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer " + value.dump();
    case Json::value_t::number_float: return "floating point " + value.dump();
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "an unreadable value";
  }
}

[[noreturn]] void wrongType(const Json& value, const std::string& where, std::string_view expected) {
  throw ArgError("invalid type: " + kindOf(value) + ", expected " + std::string(expected) + " at " + where);
}

}  // namespace

bool isPackedBytes(const Json& value) {
  return value.is_object() && value.size() == 1 && value.contains("$bytes") && value["$bytes"].is_string();
}

std::vector<std::uint8_t> unpackBytes(const Json& value, const std::string& where) {
  static constexpr auto kTable = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return t;
  }();
  const std::string& text = value["$bytes"].get_ref<const std::string&>();
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t acc = 0;
  int bits = 0;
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

std::int64_t decodeInteger(const Json& value, const std::string& where) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
    throw ArgError("invalid value: integer " + value.dump() + ", expected a 64-bit signed integer at " + where);
  }
  wrongType(value, where, "an integer");
}

std::string decodeText(const Json& value, const std::string& where) {
  if (!value.is_string()) wrongType(value, where, "a string");
  return value.get<std::string>();
}

std::uint8_t decodeByte(const Json& value, const std::string& where) {
  if (!value.is_number_integer()) wrongType(value, where, "a byte (0 to 255)");
  if (value.is_number_unsigned() ? value.get<std::uint64_t>() > 255
                                 : (value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 255))
    throw ArgError("invalid value: integer " + value.dump() + ", expected a byte (0 to 255) at " + where);
  return static_cast<std::uint8_t>(value.get<std::int64_t>());
}

Fields::Fields(const Json& object, std::string where) : object_(object), where_(std::move(where)) {
  if (!object_.is_object() && !object_.is_null()) wrongType(object_, where_.empty() ? "the arguments" : where_, "an object");
}

std::string Fields::path(std::string_view key) const {
  return where_.empty() ? std::string(key) : where_ + "." + std::string(key);
}

std::string Fields::missingText(std::string_view key) const {
  if (!command_.empty()) return "command " + command_ + " missing required key " + std::string(key);
  return "missing required key " + std::string(key) + " in " + where_;
}

bool Fields::has(std::string_view key) const { return optional(key) != nullptr; }

const Json* Fields::optional(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  if (it == object_.end() || it->is_null()) return nullptr;
  return &*it;
}

const Json& Fields::required(std::string_view key) const {
  if (object_.is_object()) {
    auto it = object_.find(key);
    if (it != object_.end()) return *it;
  }
  throw ArgError(missingText(key));
}

std::int64_t Fields::integer(std::string_view key) const { return decodeInteger(required(key), path(key)); }

std::optional<std::int64_t> Fields::optInteger(std::string_view key) const {
  const Json* v = optional(key);
  return v ? std::optional(decodeInteger(*v, path(key))) : std::nullopt;
}

std::string Fields::text(std::string_view key) const { return decodeText(required(key), path(key)); }

std::optional<std::string> Fields::optText(std::string_view key) const {
  const Json* v = optional(key);
  return v ? std::optional(decodeText(*v, path(key))) : std::nullopt;
}

bool Fields::boolean(std::string_view key) const {
  const Json& v = required(key);
  if (!v.is_boolean()) wrongType(v, path(key), "a boolean");
  return v.get<bool>();
}

std::optional<bool> Fields::optBoolean(std::string_view key) const {
  const Json* v = optional(key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) wrongType(*v, path(key), "a boolean");
  return v->get<bool>();
}

std::optional<double> Fields::optNumber(std::string_view key) const {
  const Json* v = optional(key);
  if (!v) return std::nullopt;
  if (!v->is_number()) wrongType(*v, path(key), "a number");
  return v->get<double>();
}

std::vector<std::uint8_t> Fields::bytes(std::string_view key) const {
  const Json& v = required(key);
  if (isPackedBytes(v)) return unpackBytes(v, path(key));
  if (!v.is_array()) wrongType(v, path(key), "an array of bytes");
  std::vector<std::uint8_t> out;
  out.reserve(v.size());
  const std::string base = path(key);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const Json& b = v[i];
    // Fast path for the common case; the decoder builds the message only on failure.
    if (b.is_number_unsigned() && b.get<std::uint64_t>() <= 255) {
      out.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    } else {
      out.push_back(decodeByte(b, base + "[" + std::to_string(i) + "]"));
    }
  }
  return out;
}

std::optional<std::vector<std::string>> Fields::optTextArray(std::string_view key) const {
  const Json* v = optional(key);
  if (!v) return std::nullopt;
  if (!v->is_array()) wrongType(*v, path(key), "an array of strings");
  std::vector<std::string> out;
  for (std::size_t i = 0; i < v->size(); ++i) out.push_back(decodeText((*v)[i], path(key) + "[" + std::to_string(i) + "]"));
  return out;
}

std::optional<std::vector<std::int64_t>> Fields::optIntegerArray(std::string_view key) const {
  const Json* v = optional(key);
  if (!v) return std::nullopt;
  if (!v->is_array()) wrongType(*v, path(key), "an array of integers");
  std::vector<std::int64_t> out;
  for (std::size_t i = 0; i < v->size(); ++i) out.push_back(decodeInteger((*v)[i], path(key) + "[" + std::to_string(i) + "]"));
  return out;
}

Json Fields::any(std::string_view key) const {
  const Json& v = required(key);
  if (!isPackedBytes(v)) return v;
  Json array = Json::array();
  for (std::uint8_t b : unpackBytes(v, path(key))) array.push_back(b);
  return array;
}

std::vector<Fields> Fields::records(std::string_view key) const {
  const Json& v = required(key);
  if (!v.is_array()) wrongType(v, path(key), "an array of objects");
  std::vector<Fields> out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::string where = path(key) + "[" + std::to_string(i) + "]";
    if (!v[i].is_object()) wrongType(v[i], where, "an object");
    out.emplace_back(v[i], where);
  }
  return out;
}

std::optional<Fields> Fields::optRecord(std::string_view key) const {
  const Json* v = optional(key);
  if (!v) return std::nullopt;
  if (!v->is_object()) wrongType(*v, path(key), "an object");
  return Fields(*v, path(key));
}

Args::Args(std::string command, const Json& object) : Fields(object, "") { command_ = std::move(command); }

}  // namespace tulvar::bridge
