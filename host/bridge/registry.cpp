/*
 * Looks up named commands in an ordered map and runs their handlers on decoded arguments. call
 * turns a JSON value back into text and goes through runText, which parses it and hands on to run,
 * so every path reaches a handler through the same decoder. run turns any exception from a handler
 * or from argument reading into a failed outcome.
 */
#include "registry.h"

#include <stdexcept>

namespace tulvar::bridge {

void Registry::add(std::string name, Handler handler, Mode mode) {
  // emplace leaves an existing entry untouched, so a duplicate name throws instead of replacing
  // the first handler.
  auto [it, inserted] = entries_.emplace(std::move(name), Entry{std::move(handler), mode});
  if (!inserted) throw std::logic_error("command registered twice: " + it->first);
}

const Registry::Entry* Registry::find(std::string_view name) const {
  // The map's std::less<> comparator lets a string_view be looked up without building a
  // std::string.
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

std::string Registry::notFound(std::string_view name) { return "Command " + std::string(name) + " not found"; }

Outcome Registry::call(std::string_view name, const Json& args) const {
  const Entry* entry = find(name);
  if (!entry) return Outcome::fail(notFound(name));
  // Compact text with invalid UTF-8 replaced rather than thrown on, so any Json value can be
  // re-parsed.
  return runText(*entry, name, args.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Outcome Registry::runText(const Entry& entry, std::string_view name, std::string_view args) {
  simdjson::dom::parser parser;
  Element decoded;
  std::string rewritten;
  if (parseJson(parser, args, decoded, rewritten)) return Outcome::fail("Malformed command call.");
  // When the parse step filled rewritten, that text becomes the source handed to the handler
  // instead of the original.
  return run(entry, name, decoded, rewritten.empty() ? args : std::string_view(rewritten));
}

Outcome Registry::run(const Entry& entry, std::string_view name, std::optional<Element> args, std::string_view source) {
  // Read-only once parsed, so every thread may share it.
  static const Element empty = [] {
    // The parser is static as well, because a dom element stays valid only while the parser that
    // produced it lives.
    static simdjson::dom::parser parser;
    return parser.parse("{}", 2).value();
  }();
  try {
    // Absent or JSON null arguments become the shared empty object with no source text, so the
    // handler runs as if {} was sent.
    const bool none = !args || args->is_null();
    const Args decoded(std::string(name), none ? empty : *args, none ? nullptr : source.data(),
                       none ? nullptr : source.data() + source.size());
    return entry.handler(decoded);
  } catch (const ArgError& e) {
    return Outcome::fail(e.what());
  } catch (const std::exception& e) {
    // A handler that throws must not take the host down; the page sees the reason.
    return Outcome::fail(e.what());
  }
}

}  // namespace tulvar::bridge
