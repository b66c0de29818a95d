#pragma once

#include "../app/services.h"
#include "../bridge/registry.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tulvar::host {

// What one update flow works with. The build's values come from `UpdateSettings::forBuild`;
// tests make their own (a loopback server, a test authority, a throw-away executable).
struct UpdateSettings {
  std::string endpoint;   // HTTPS URL of the release manifest
  std::string publicKey;  // minisign public key (Base64)
  std::string caBundle;   // tests only: the one authority to trust; empty: the system's
  std::string runningVersion;
  std::string product;                   // the product a build's signature must name (bundle identifier)
  std::string target;                    // key of this build in the manifest's `platforms`
  std::filesystem::path executable;      // the installed application, replaced by an update
  std::filesystem::path promptRecord;    // "update-prompt.txt"
  std::vector<std::string> commandLine;  // to start the new version with
  // Starts the new version in place of this process; returns only when that failed, with why.
  std::function<std::string(const std::filesystem::path&, const std::vector<std::string>&)> relaunch;

  static UpdateSettings forBuild(const HostServices& services);
};

// The update check: `today` given for the quiet check after sign-in, absent for the interactive
// one (menu, `check_update_now`). Runs on a worker thread; shows its dialogs through the main
// thread and waits for them. Answers the outcome word.
std::string runUpdateFlow(HostServices& services, const std::optional<std::string>& today);
std::string runUpdateFlow(HostServices& services, const UpdateSettings& settings, const std::optional<std::string>& today);

// The build's relaunch: exec `executable` with `commandLine` in place of this process. Returns only
// when that failed, with the reason.
std::string relaunchByExec(const std::filesystem::path& executable, const std::vector<std::string>& commandLine);

// maybe_check_update and check_update_now, as background commands.
void registerUpdateCommands(bridge::Registry& registry, HostServices& services);

}  // namespace tulvar::host
