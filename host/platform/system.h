#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tulvar::platform {

// Hands URLs and files to the system's default handler (browser, mail client, PDF viewer).
class Opener {
 public:
  virtual ~Opener() = default;
  // Returns an error text when the handler could not be started.
  virtual std::optional<std::string> openUrl(const std::string& url) = 0;
  virtual std::optional<std::string> openPath(const std::filesystem::path& path) = 0;
};

// The operating system's folders.
class Folders {
 public:
  virtual ~Folders() = default;
  // The per-user application-data folder joined with the bundle identifier.
  [[nodiscard]] virtual std::filesystem::path appData() const = 0;
  [[nodiscard]] virtual std::filesystem::path appCache() const = 0;
  [[nodiscard]] virtual std::filesystem::path downloads() const = 0;
  [[nodiscard]] virtual std::filesystem::path temp() const = 0;
  // A folder only this user can enter, for short-lived private files (the preview PDF).
  [[nodiscard]] virtual std::filesystem::path runtime() const = 0;
};

// The user's runtime folder: `fromEnvironment` ($XDG_RUNTIME_DIR) when it is an absolute path to
// a directory of this user that nobody else may enter, else `fallback`.
std::filesystem::path userRuntimeDir(const char* fromEnvironment, const std::filesystem::path& fallback);

}  // namespace tulvar::platform
