#pragma once

#include "../bridge/registry.h"
#include "../platform/shell.h"
#include "services.h"

#include <memory>
#include <string>
#include <vector>

namespace tulvar::host {

// Takes command calls from pages: checks the invoke key, the calling document and window, then
// runs the command on the main thread or, for background commands, on a worker thread.
// Calls named "plugin:<plugin>|<operation>" reach the host's own page services (dialogs, opener)
// rather than the command registry.
class Dispatcher {
 public:
  Dispatcher(const bridge::Registry& registry, HostServices& services, std::string invokeKey);

  void handle(platform::PageCall call);

  static constexpr std::string_view kWrongKey = "Command call refused: invalid invoke key.";
  static constexpr std::string_view kForeignDocument =
      "Command call refused: the calling document is not served by the application.";

 private:
  void plugin(const std::string& name, const bridge::Json& args, platform::PageCall call);
  [[nodiscard]] bool windowMayCall(const std::string& window, const std::string& command) const;

  const bridge::Registry& registry_;
  HostServices& services_;
  std::string invokeKey_;
  std::vector<std::unique_ptr<simdjson::dom::parser>> idleParsers_;  // kept for the next calls
};

// Draws the per-process invoke key: 16 bytes from the operating system's random source, as
// 32 hex digits. Throws when the source fails.
std::string drawInvokeKey();

}  // namespace tulvar::host
