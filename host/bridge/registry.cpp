#include "registry.h"

#include <stdexcept>

namespace tulvar::bridge {

void Registry::add(std::string name, Handler handler, Mode mode) {
  auto [it, inserted] = entries_.emplace(std::move(name), Entry{std::move(handler), mode});
  if (!inserted) throw std::logic_error("command registered twice: " + it->first);
}

const Registry::Entry* Registry::find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

std::string Registry::notFound(std::string_view name) { return "Command " + std::string(name) + " not found"; }

Outcome Registry::call(std::string_view name, const Json& args) const {
  const Entry* entry = find(name);
  if (!entry) return Outcome::fail(notFound(name));
  return run(*entry, name, args);
}

Outcome Registry::run(const Entry& entry, std::string_view name, const Json& args) {
  static const Json empty = Json::object();
  try {
    const Args decoded(std::string(name), args.is_null() ? empty : args);
    return entry.handler(decoded);
  } catch (const ArgError& e) {
    return Outcome::fail(e.what());
  } catch (const std::exception& e) {
    // A handler that throws must not take the host down; the page sees the reason.
    return Outcome::fail(e.what());
  }
}

}  // namespace tulvar::bridge
