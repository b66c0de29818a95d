#pragma once

#include "../platform/dialogs.h"
#include "../platform/keychain.h"
#include "../platform/shell.h"
#include "../platform/system.h"
#include "host_config.h"

#include <functional>

namespace tulvar::host {

class TaskRuntime;

// What the host's services get to do their work. Owned by the application; lives as long as it.
struct HostServices {
  const HostConfig& config;
  platform::Shell& shell;
  platform::Dialogs& dialogs;
  platform::Opener& opener;
  platform::Folders& folders;
  TaskRuntime& tasks;
  // The system keychain; null where the platform has none (its commands then fail with a message).
  platform::Keychain* keychain = nullptr;
};

}  // namespace tulvar::host
