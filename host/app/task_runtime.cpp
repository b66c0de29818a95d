#include "task_runtime.h"

#include <thread>

namespace tulvar::host {

void TaskRuntime::spawn(std::function<void()> task) {
  // Detached: a flow may wait on a dialog for minutes, and the process may end under it.
  std::thread([task = std::move(task)] { task(); }).detach();
}

}  // namespace tulvar::host
