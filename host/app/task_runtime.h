#pragma once

#include <functional>

namespace tulvar::host {

// The host's asynchronous runtime for long flows (update check and install). Each task gets a
// worker thread of its own, separate from the main thread, so two flows waiting on their
// dialogs never hold each other up.
class TaskRuntime {
 public:
  void spawn(std::function<void()> task);
};

}  // namespace tulvar::host
