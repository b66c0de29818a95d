#pragma once

#include "args.h"
#include "outcome.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tulvar::bridge {

// Where a command runs. Immediate commands run to completion on the thread that delivered the
// call (the main thread); Background commands run on the host's worker threads and answer
// when they end.
enum class Mode { Immediate, Background };

using Handler = std::function<Outcome(const Args&)>;

// The host's named commands, fixed at start-up. Names match exactly, letter case included.
class Registry {
 public:
  struct Entry {
    Handler handler;
    Mode mode = Mode::Immediate;
  };

  void add(std::string name, Handler handler, Mode mode = Mode::Immediate);
  [[nodiscard]] const Entry* find(std::string_view name) const;
  [[nodiscard]] std::size_t size() const { return entries_.size(); }

  // Runs a command on the calling thread: lookup, argument decoding, the handler.
  // `args` null stands for "no argument object"; anything else must be an object.
  [[nodiscard]] Outcome call(std::string_view name, const Json& args) const;
  // Same as `call` once the entry is known. `args` is the decoded argument value (absent or null
  // for none); `source` its text in the call message, from which record arguments are taken as
  // sent (may be empty).
  [[nodiscard]] static Outcome run(const Entry& entry, std::string_view name, std::optional<Element> args,
                                   std::string_view source);
  // The same from the arguments' JSON text, decoded here (background commands, in-process callers).
  [[nodiscard]] static Outcome runText(const Entry& entry, std::string_view name, std::string_view args);

  [[nodiscard]] static std::string notFound(std::string_view name);

 private:
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace tulvar::bridge
